# Type hints of icv.dask.
import os
from typing import Any, Iterable, Union

_Path = Union[str, os.PathLike[str]]
Report = dict[str, Any]

CHUNK_SIZE: int

def convert_file(path: _Path, output: _Path, from_: str, to: str, errors: str = "strict",
                 chunk_size: int = ..., durable: bool = True) -> Report: ...
def convert_files(paths: Iterable[_Path], from_: str, to: str, output_dir: _Path,
                  errors: str = "strict", *, root: _Path | None = None, client: Any = None,
                  compute: bool = True, chunk_size: int = ..., durable: bool = True) -> list[Any]: ...
