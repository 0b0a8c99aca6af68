"""IDoc files as a Dask DataFrame of one segment type, read by the workers.

    import dask.distributed, varnel.dask
    client = dask.distributed.Client("tcp://scheduler:8786")   # or LocalCluster()
    df = varnel.dask.read_segments("archive/*.idoc", "E1EDP01", par=["ORDERS05.par"])

Each file is a partition; a flat file larger than ``blocksize`` is split into
parts at control records, so that several workers read it. The columns come
from the structure files, so building the graph reads no file. Workers need the
``varnel`` module and the files at the same paths.
"""
import math as _math
import os as _os

import dask.dataframe as _dd

import varnel as _varnel

__all__ = ["read_segments"]

_readers = {}


def _reader(par, code_page):
    """One reader per structure files in each worker process."""
    key = (tuple(par), code_page)
    if key not in _readers:
        _readers[key] = _varnel._Reader(list(par), code_page)
    return _readers[key]


class _ReadPart:
    """Reads the segments of one part of a file (picklable, for the workers)."""

    def __init__(self, key, par, typed, code_page, names, kinds):
        self.key, self.par, self.typed, self.code_page = key, list(par), typed, code_page
        self.names, self.kinds = names, kinds

    def __call__(self, part):
        path, start, end = part
        tables = _reader(self.par, self.code_page).tables(path, self.typed, self.key, start, end)
        if self.key not in tables:
            return _varnel._empty_frame(self.names, self.kinds)
        frame = _varnel._frame(*tables[self.key])
        # Fields no definition announced are dropped; announced ones missing are blank.
        return frame.reindex(columns=self.names, fill_value="" if not self.typed else None).astype(
            {n: (object if k == "str" else k) for n, k in zip(self.names, self.kinds)}, copy=False)


def read_segments(pattern_or_paths, segment, par=(), blocksize=64 * 1024 * 1024, typed=False, code_page=None):
    """The segments of type ``segment`` (E1EDP01, or a definition name such as
    E2EDP01005) of every file as a ``dask.dataframe.DataFrame``, with the
    columns of :func:`varnel.frames`.

    ``pattern_or_paths``: a glob pattern, a folder, a file or a list of them.
    ``blocksize``: flat files larger than this are read in parts of about this
    size, each from the first control record in it.
    """
    paths = _varnel._paths(pattern_or_paths)
    if not paths:
        raise _varnel.Error(f"No files in {pattern_or_paths}")
    key, names, kinds = _reader(par, code_page).columns(segment, typed)
    parts = []
    for path in paths:
        size = _os.path.getsize(path)
        count = max(1, _math.ceil(size / blocksize))
        for i in range(count):
            parts.append((path, i * blocksize, -1 if i == count - 1 else (i + 1) * blocksize))
    meta = _varnel._empty_frame(names, kinds)
    return _dd.from_map(_ReadPart(key, par, typed, code_page, names, kinds), parts, meta=meta,
                        enforce_metadata=False, label="read-segments-" + key)
