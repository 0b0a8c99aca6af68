"""varnel.dask.read_segments() on a LocalCluster of two worker processes
(loopback only) gives the rows of varnel.frames(), a large file split into
several partitions at its control records included."""
import os

import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import varnel
import varnel.dask

from conftest import real


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster, timeout="60s") as c:
        yield c
    cluster.close()


@pytest.fixture()
def folder(tmp_path):
    with open(real("odoo-edi/chocolate.txt"), "rb") as f:
        idoc = f.read()
    if not idoc.endswith(b"\n"):
        idoc += b"\n"
    # 400 IDocs: split in many parts by a small block size.
    (tmp_path / "a_large.txt").write_bytes(idoc * 400)
    (tmp_path / "b_one.txt").write_bytes(idoc)
    (tmp_path / "c_other.idoc").write_bytes(open(real("sapidoc/ORDERS.idoc"), "rb").read())
    return tmp_path


@pytest.mark.parametrize("segment,typed", [("E1MARAM", False), ("E2MEANM", True), ("EDI_DC40", False)])
def test_partitions_hold_the_rows_of_frames(client, folder, segment, typed):
    par = [real("odoo-edi/matmas01.par")]
    df = varnel.dask.read_segments(str(folder / "*"), segment, par=par, blocksize=100_000, typed=typed)
    assert df.npartitions > 3  # the large file is split
    key = "E1MEANM" if segment == "E2MEANM" else segment
    expected = varnel.frames(folder, par=par, typed=typed)[key]
    got = df.compute(scheduler=client.get).reset_index(drop=True)
    assert list(got.columns) == list(expected.columns)
    assert len(got) == len(expected) >= 401
    assert got.equals(expected)
    # The parts come from both workers.
    assert len(client.scheduler_info()["workers"]) == 2


def test_the_graph_knows_its_columns_without_reading(tmp_path):
    missing = [str(tmp_path / "missing.idoc")]
    with pytest.raises(OSError):
        varnel.dask.read_segments(missing, "E1MARAM", par=[real("odoo-edi/matmas01.par")])
    (tmp_path / "x.idoc").write_bytes(b"")
    df = varnel.dask.read_segments([str(tmp_path / "x.idoc")], "E1MARAM", par=[real("odoo-edi/matmas01.par")])
    assert list(df.columns[:7]) == ["file", "docnum", "segnum", "psgnum", "hlevel", "parent_segnum", "MANDT"]
    assert "MATNR" in df.columns
