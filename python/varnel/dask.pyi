import os
from typing import Iterable, Optional, Sequence, Union

import dask.dataframe

def read_segments(
    pattern_or_paths: Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]],
    segment: str,
    par: Sequence[Union[str, os.PathLike[str]]] = ...,
    blocksize: int = ...,
    typed: bool = ...,
    code_page: Optional[int] = ...,
) -> dask.dataframe.DataFrame: ...
