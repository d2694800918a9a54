# The installer of the Tessaro strategy: importing it adds the strategy's
# option line below the Solvanto line of the Host application's page file.
from types import ModuleType
from typing import Callable

from _typeshed import FileDescriptorOrPath

def add_code_after_line(
    file_path: FileDescriptorOrPath, code_to_add: str, target_line: str
) -> None: ...

code1: str
base_path: str
file_path_html: str
# doctest's table of further tests: names mapped to docstrings, functions,
# classes or modules. The module binds it to an empty dict.
__test__: dict[str, str | Callable[..., object] | type | ModuleType]
