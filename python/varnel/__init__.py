"""Reads SAP IDoc files with the definitions, values and checks of varnel-cli.

    import varnel
    doc = varnel.read("orders.idoc", par=["ORDERS05.par"])
    tables = varnel.frames("archive/", par=["ORDERS05.par"])   # {segment type: DataFrame}

Structure files come from ``par``; without them from the settings file that
varnel-cli and the window read, else the built-in definitions. Files are read
with the GIL released. Errors raise :class:`varnel.Error` with varnel-cli's
messages; notes such as "this does not look like an IDoc file" are warnings.
"""
import glob as _glob
import json as _json
import os as _os

from ._varnel import Document, Error, IDoc, Record, _Reader

__all__ = ["read", "check", "frames", "Document", "IDoc", "Record", "Error"]


def read(path, par=(), code_page=None):
    """Reads one IDoc file (flat, IDoc-XML or JSON, told by its first bytes).

    ``par``: structure files (.par); ``code_page``: the file's code page (a
    Windows code page number) instead of the settings' one. Returns a
    :class:`Document`; its ``idocs`` hold the records with their fields (values
    as ``varnel-cli dump`` gives them) and their parents and children.
    """
    return _Reader(list(par), code_page).read(_os.fspath(path))


def check(path, par=()):
    """The findings of ``varnel-cli check --json`` for one flat file.

    A list of dicts, one per finding: severity, code, record, segnum, segment,
    field, message as check gives them, with docnum, idoctyp and cimtyp of the
    IDoc it belongs to.
    """
    result = _json.loads(_Reader(list(par)).check(_os.fspath(path)))
    findings = []
    for idoc in result["idocs"]:
        for finding in idoc["findings"]:
            finding = dict(finding)
            finding.update(docnum=idoc["docnum"], idoctyp=idoc["idoctyp"], cimtyp=idoc["cimtyp"])
            findings.append(finding)
    return findings


def _paths(path_or_paths):
    """The files a path, folder, glob pattern or list of them names, in order."""
    if isinstance(path_or_paths, (str, bytes, _os.PathLike)):
        path_or_paths = [path_or_paths]
    files = []
    for entry in path_or_paths:
        entry = _os.fspath(entry)
        if _os.path.isdir(entry):
            found = sorted(_os.path.join(entry, name) for name in _os.listdir(entry))
            files.extend(f for f in found if _os.path.isfile(f))
        elif _glob.has_magic(entry):
            found = sorted(_glob.glob(entry))
            if not found:
                raise Error(f"No file matches {entry}")
            files.extend(found)
        else:
            files.append(entry)
    return files


def _column(kind, data):
    """A pandas column from what the module made for it."""
    import numpy as np
    import pandas as pd

    if kind == "Int64":
        values, mask = data
        return pd.arrays.IntegerArray(values, mask)
    if kind in ("datetime64[ns]", "timedelta64[ns]"):
        return data.view(kind)
    return data


def _frame(names, kinds, columns):
    import pandas as pd

    return pd.DataFrame({n: _column(k, c) for n, k, c in zip(names, kinds, columns)}, copy=False)


def _empty_frame(names, kinds):
    import numpy as np
    import pandas as pd

    dtypes = {"str": object}
    return pd.DataFrame({n: pd.Series(dtype=dtypes.get(k, k)) for n, k in zip(names, kinds)})


def frames(path_or_paths, par=(), typed=False, code_page=None):
    """One pandas DataFrame per segment type, one row per segment.

    ``path_or_paths``: a file, a folder (its files), a glob pattern or a list of
    them. Columns: file, docnum (of the IDoc's control record), segnum, psgnum,
    hlevel, parent_segnum, segnum_<TYPE> for each segment type above it (from
    the IDoc type), then a column per field. The control records are the table
    "EDI_DC40". Values are str as ``varnel-cli dump`` gives them; with
    ``typed=True`` numbers are Int64/float64, dates datetime64 and times
    timedelta64 (NaT/NA where a value is blank or no date).
    """
    import pandas as pd

    reader = _Reader(list(par), code_page)
    parts = {}
    for path in _paths(path_or_paths):
        for key, (names, kinds, columns) in reader.tables(path, typed).items():
            parts.setdefault(key, []).append(_frame(names, kinds, columns))
    return {key: pieces[0] if len(pieces) == 1 else pd.concat(pieces, ignore_index=True)
            for key, pieces in parts.items()}
