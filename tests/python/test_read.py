"""varnel.read() and varnel.check() give what varnel-cli dump and check --json
give for the same files; errors are varnel.Error with the CLI's message."""
import json

import pytest
import varnel

from conftest import real, run_cli

# File and structure files, flat (CR LF, LF, none, UTF-8), IDoc-XML.
CASES = [
    ("sapidoc/ORDERS.idoc", ["sapidoc/ORDERS01.par"]),
    ("odoo-edi/chocolate.txt", ["odoo-edi/matmas01.par"]),
    ("bots-plugins/ORDERS01005.idoc", ["sapidoc/ORDERS01.par"]),
    ("bots-plugins/WP_PLU003.idoc", []),
    ("rs-wwidocs/out_IDOC0000002382843157.txt", ["go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"]),
    ("rs-wwidocs/rivian_delfor02_wf7328346.txt", ["go-idoc2txt/delfor02.par"]),
    ("erpl-idoc/flight.idoc", []),
    ("sap-b2b-exercises-basic/ordrsp-idoc.xml", ["sapidoc/ORDERS05.par"]),
    ("patpwilly-sapidoc/INVOIC_33146510.xml", []),
]


def par_args(par):
    return [a for p in par for a in ("--par", p)]


@pytest.mark.parametrize("relative,pars", CASES, ids=[c[0] for c in CASES])
def test_values_and_hierarchy_are_those_of_dump(relative, pars):
    path = real(relative)
    par = [real(p) for p in pars]
    dumped = run_cli("dump", path, *par_args(par))
    assert dumped.returncode == 0, dumped.stderr
    expected = [(r["name"], [(f["name"], f["value"]) for f in r["fields"]])
                for r in json.loads(dumped.stdout)["documents"][0]["records"]]

    doc = varnel.read(path, par=par)
    records = [r for idoc in doc.idocs for r in ([idoc.control] if idoc.control else []) + idoc.records]
    assert [(r.name, list(r.fields.items())) for r in records] == expected
    assert [r.index for r in records] == list(range(len(expected)))
    for idoc in doc.idocs:
        for record in idoc.records:
            parent = record.parent
            if parent is not None:
                assert parent in idoc.records and record in parent.children
                assert parent.index < record.index
            assert record.segnum == record.fields["SEGNUM"]
            assert all(child.parent == record for child in record.children)
        if idoc.control is not None:
            assert idoc.docnum == idoc.control.fields["DOCNUM"]


def test_types_and_numbers_follow_the_structure_file():
    doc = varnel.read(real("odoo-edi/chocolate.txt"), par=[real("odoo-edi/matmas01.par")])
    (idoc,) = doc.idocs
    assert idoc.idoctyp == "MATMAS01" and idoc.control.type is None and idoc.control.segnum is None
    assert [(r.name, r.type, r.segnum, r.psgnum, r.hlevel) for r in idoc.records] == [
        ("E2MARAM009", "E1MARAM", "000001", "000000", "02"),
        ("E2MAKTM001", "E1MAKTM", "000002", "000001", "03"),
        ("E2MARMM004", "E1MARMM", "000003", "000001", "03"),
        ("E2MEANM", "E1MEANM", "000004", "000003", "04"),
    ]
    mara, makt, marm, mean = idoc.records
    assert mara.children == [makt, marm] and marm.children == [mean] and mean.parent.parent == mara
    # Without the structure file the types are unknown.
    assert [r.type for r in varnel.read(real("odoo-edi/chocolate.txt")).idocs[0].records] == [None] * 4


def test_check_gives_the_findings_of_check_json():
    path, par = real("sapidoc/ORDERS.idoc"), [real("sapidoc/ORDERS01.par")]
    cli = run_cli("check", "--json", path, *par_args(par))
    assert cli.returncode == 1, cli.stderr
    (file,) = json.loads(cli.stdout)["files"]
    expected = [dict(f, docnum=i["docnum"], idoctyp=i["idoctyp"], cimtyp=i["cimtyp"])
                for i in file["idocs"] for f in i["findings"]]
    findings = varnel.check(path, par=par)
    assert findings == expected and any(f["severity"] == "error" for f in findings)


ERRORS = [
    ("missing file", lambda tmp: [str(tmp / "missing.idoc")], []),
    ("missing structure file", lambda tmp: [real("sapidoc/ORDERS.idoc")], ["/no/such.par"]),
    ("broken IDoc-XML", lambda tmp: [write(tmp / "cut.xml", b'<?xml version="1.0"?><ORDERS05><IDOC BEGIN="1"><EDI')], []),
]


def write(path, data):
    path.write_bytes(data)
    return str(path)


@pytest.mark.parametrize("name,files,par", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_are_varnel_errors_with_the_cli_message(tmp_path, name, files, par):
    (path,) = files(tmp_path)
    cli = run_cli("dump", path, *par_args(par))
    assert cli.returncode == 2
    message = cli.stderr.decode().strip().removeprefix("varnel-cli: ")
    with pytest.raises(varnel.Error) as raised:
        varnel.read(path, par=par)
    assert str(raised.value) == message


def test_a_folder_is_no_document(tmp_path):
    with pytest.raises(varnel.Error, match="it is a folder, not a file"):
        varnel.read(tmp_path)


def test_a_file_that_is_no_idoc_warns_as_the_cli_notes(tmp_path):
    path = write(tmp_path / "note.txt", b"HELLO this is no IDoc" + b"." * 600 + b"\n")
    assert b"does not look like an IDoc file" in run_cli("dump", path).stderr
    with pytest.warns(UserWarning, match="does not look like an IDoc file"):
        doc = varnel.read(path)
    assert doc.idocs[0].control is None and doc.idocs[0].records[0].name == "HELLO"
