"""varnel.frames(): one table per segment type whose rows, keys and values
are those of the records varnel.read() gives."""
import collections
import os
import shutil

import numpy as np
import pandas as pd
import pytest
import varnel

from conftest import SOURCE, real

FILES = [
    ("odoo-edi/chocolate.txt", ["odoo-edi/matmas01.par"]),
    ("sapidoc/ORDERS.idoc", ["sapidoc/ORDERS01.par"]),
    ("bots-plugins/ORDERS01005.idoc", ["sapidoc/ORDERS01.par"]),
    ("rs-wwidocs/out_IDOC0000002382843157.txt", ["go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"]),
    ("sap-b2b-exercises-basic/ordrsp-idoc.xml", ["sapidoc/ORDERS05.par"]),
    ("bots-plugins/WP_PLU003.idoc", []),
]
KEYS = ["file", "docnum", "segnum", "psgnum", "hlevel", "parent_segnum"]


def key_of(record):
    if record.segnum is None:
        return "EDI_DC40"
    return record.type or record.name


@pytest.mark.parametrize("relative,pars", FILES, ids=[f[0] for f in FILES])
def test_rows_keys_and_values_are_the_records(relative, pars):
    path, par = real(relative), [real(p) for p in pars]
    doc = varnel.read(path, par=par)
    tables = varnel.frames(path, par=par)
    by_key = collections.defaultdict(list)
    for idoc in doc.idocs:
        for record in ([idoc.control] if idoc.control else []) + idoc.records:
            by_key[key_of(record)].append((idoc, record))
    assert {k: len(v) for k, v in by_key.items()} == {k: len(t) for k, t in tables.items()}
    for key, rows in by_key.items():
        table = tables[key]
        assert (table["file"] == path).all()
        assert list(table["docnum"]) == [idoc.docnum for idoc, _ in rows]
        if key == "EDI_DC40":
            continue
        assert list(table.columns[:6]) == KEYS
        assert list(table["segnum"]) == [r.segnum for _, r in rows]
        assert list(table["parent_segnum"]) == [r.parent.segnum if r.parent else "" for _, r in rows]
        above = [c for c in table.columns if c.startswith("segnum_")]
        for i, (_, record) in enumerate(rows):
            ancestors = {}
            parent = record.parent
            while parent is not None:
                ancestors.setdefault("segnum_" + key_of(parent), parent.segnum)
                parent = parent.parent
            for column in above:
                assert table[column].iloc[i] == ancestors.get(column, ""), (key, column, i)
            for name, value in record.fields.items():
                if name in table.columns and name not in ("SEGNAM", "DOCNUM", "SEGNUM", "PSGNUM", "HLEVEL"):
                    assert table[name].iloc[i] == value, (key, name, i)


def test_the_ancestors_of_a_deep_segment_are_named_by_type():
    table = varnel.frames(real("odoo-edi/chocolate.txt"), par=[real("odoo-edi/matmas01.par")])["E1MEANM"]
    assert table[["segnum", "parent_segnum", "segnum_E1MARAM", "segnum_E1MARMM"]].values.tolist() == [
        ["000004", "000003", "000001", "000003"]]


def test_a_folder_gives_the_rows_of_its_files_in_name_order(tmp_path):
    shutil.copy(real("sapidoc/ORDERS.idoc"), tmp_path / "b.idoc")
    shutil.copy(real("sapidoc/ORDERS.idoc"), tmp_path / "a.idoc")
    par = [real("sapidoc/ORDERS01.par")]
    one = varnel.frames(tmp_path / "a.idoc", par=par)
    both = varnel.frames(tmp_path, par=par)
    assert set(one) == set(both)
    for key, table in one.items():
        assert list(both[key]["file"]) == [str(tmp_path / "a.idoc")] * len(table) + [str(tmp_path / "b.idoc")] * len(table)
        assert both[key].iloc[len(table):].drop(columns="file").reset_index(drop=True).equals(
            table.drop(columns="file"))


def test_a_file_after_one_with_a_made_up_definition_is_tabled_as_alone():
    # The earlier file's segment name begins with the later one's: a definition
    # made up for it must not be taken for the later file's segment.
    first, later = real("rs-wwidocs/out_IDOC0000003073899750.txt"), real("rs-wwidocs/rivian_delfor02_wf7328346.txt")
    par = [os.path.join(SOURCE, "examples", "ORDERS01.par")]
    alone = varnel.frames(later, par=par)
    both = varnel.frames([first, later], par=par)
    assert "E2EDK09" in alone and "E2EDK09003" in both
    for key, table in alone.items():
        rows = both[key][both[key]["file"] == later].reset_index(drop=True)
        assert rows[list(table.columns)].equals(table), key


def test_typed_gives_numbers_and_dates_where_definitions_say_so():
    path = SOURCE + "/examples/DESADV_sample.txt"
    text = varnel.frames(path)
    typed = varnel.frames(path, typed=True)
    control, control_text = typed["EDI_DC40"], text["EDI_DC40"]
    assert control["CREDAT"].dtype == np.dtype("datetime64[ns]")
    assert control["CRETIM"].dtype == np.dtype("timedelta64[ns]")
    for i, (date, time) in enumerate(zip(control_text["CREDAT"], control_text["CRETIM"])):
        assert control["CREDAT"].iloc[i] == pd.Timestamp(date)
        assert control["CRETIM"].iloc[i] == pd.Timedelta(hours=int(time[:2]), minutes=int(time[2:4]),
                                                          seconds=int(time[4:]))
    for key, table in typed.items():
        if key != "EDI_DC40":
            assert str(table["segnum"].dtype) == "Int64"
            assert list(table["segnum"]) == [int(s) for s in text[key]["segnum"]]
        for column in table.columns:
            if table[column].dtype == object:
                assert table[column].equals(text[key][column])


@pytest.mark.parametrize("value,expected", [("00000000", pd.NaT), ("20240231", pd.NaT), ("", pd.NaT),
                                            ("20240229", pd.Timestamp("2024-02-29"))])
def test_dates_that_are_no_dates_are_nat(tmp_path, value, expected):
    path = SOURCE + "/examples/DESADV_sample.txt"
    with open(path, "rb") as f:
        first = f.readline()
    # CREDAT of the control record: at its offset in the built-in definition.
    offset = varnel.read(path).idocs[0].control.fields["CREDAT"]
    at = first.index(offset.encode())
    line = first[:at] + value.ljust(8).encode() + first[at + 8:]
    (tmp_path / "d.idoc").write_bytes(line)
    credat = varnel.frames(tmp_path / "d.idoc", typed=True)["EDI_DC40"]["CREDAT"].iloc[0]
    assert (pd.isna(credat) and pd.isna(expected)) or credat == expected
