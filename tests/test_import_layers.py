"""How the project's Python modules import one another, read from their
source: every import, at the top of a module or inside a function or a
branch, whether or not it runs. No module imports itself back through
others, and each of the planner's subpackages imports only from its own
layer and those below it."""

import ast
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "planner" / "tessaro_planner"
# The planner's subpackages, lowest first: the money settings and their
# rules; the figures (one session, the best strategy, many sessions, the
# search, the outlook); the recorded spins (reading, fairness, the replay);
# what a user sees (tables, charts, the output); the command lines.
LAYERS = ("settings", "figures", "spins", "views", "commands")
# The package's own modules at its root: its face (what it exports, its
# commands by their -m names, the documented modules) and the native core.
FACES = {"__init__", "__main__", "_core", "replay", "fairness", "spin_file"}


class Module:
    """A module of the project: its dotted name, its file, and the group
    whose plain names it imports its neighbours by (practice/ and tools/ are
    each on the path of their own programs)."""

    def __init__(self, name, path, group):
        self.name, self.path, self.group = name, path, group

    @property
    def is_package(self):
        return self.path.stem == "__init__"


def project_modules():
    """Every module by its dotted name: the planner's package (its native
    core by its stub), practice/'s modules and tools/'s."""
    found = {}
    for path in sorted(PACKAGE.rglob("*.py*")):
        if path.suffix not in (".py", ".pyi") or "__pycache__" in path.parts:
            continue
        parts = ["tessaro_planner", *path.relative_to(PACKAGE).with_suffix("").parts]
        if parts[-1] == "__init__":
            parts.pop()
        name = ".".join(parts)
        if path.suffix == ".py" or name not in found:
            found[name] = Module(name, path, "planner")
    for group in ("practice", "tools"):
        for path in sorted((ROOT / group).glob("*.py")):
            found[f"{group}:{path.stem}"] = Module(path.stem, path, group)
    return found


def _key(modules, name, group):
    """The key of the module an import names, or None outside the project."""
    if name.split(".")[0] == "tessaro_planner":
        return name if name in modules else None
    plain = f"{group}:{name}"
    return plain if plain in modules else None


def _named(modules, name, group):
    """The module of a dotted name, or the longest part of it that is one."""
    parts = name.split(".")
    for end in range(len(parts), 0, -1):
        key = _key(modules, ".".join(parts[:end]), group)
        if key is not None:
            return key
    return None


def imports_of(modules, key):
    """The keys of the project's modules that the module `key` imports: by
    `import a.b`, `from a import b` (the submodule b where there is one) and
    relative imports, with the packages above each that are loaded on the
    way, save the importing module's own (already loading)."""
    module = modules[key]
    tree = ast.parse(module.path.read_text(encoding="utf-8"), str(module.path))
    here = module.name.split(".") if module.group == "planner" else [module.name]
    package = here if module.is_package else here[:-1]
    names = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names += [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = package[: len(package) - node.level + 1]
                target = ".".join([*base, *([node.module] if node.module else [])])
            else:
                target = node.module
            for alias in node.names:
                whole = f"{target}.{alias.name}"
                names.append(whole if _key(modules, whole, module.group) else target)
    found = set()
    for name in names:
        target = _named(modules, name, module.group)
        if target is None:
            continue
        found.add(target)
        parts = modules[target].name.split(".")
        for end in range(1, len(parts)):
            if end > len(package) or parts[:end] != package[:end]:
                found.add(_key(modules, ".".join(parts[:end]), module.group))
    found.discard(None)
    found.discard(key)
    return found


def import_graph():
    modules = project_modules()
    return modules, {key: imports_of(modules, key) for key in modules}


def circles(graph):
    """Each set of modules that import one another round, as one circle
    through them (Tarjan's strongly connected components)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(start):
        # Iterative: (node, its neighbours still to see).
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, rest = work[-1]
            step = next(rest, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(_round(graph, sorted(group)))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def _round(graph, group):
    """A circle through the modules of `group`, as 'a -> b -> a'."""
    members = set(group)
    path, seen = [group[0]], {group[0]: 0}
    while True:
        step = min(n for n in graph[path[-1]] if n in members)
        if step in seen:
            return " -> ".join(path[seen[step] :] + [step])
        seen[step] = len(path)
        path.append(step)


def layer_of(name):
    """The layer of a planner module: its subpackage's rank, or None for a
    module at the package's root."""
    parts = name.split(".")
    if len(parts) < 2 or parts[1] not in LAYERS:
        return None
    return LAYERS.index(parts[1])


@pytest.mark.parametrize(
    "importer, imported",
    [
        # At the top of a module, relative, a submodule of a package named.
        ("tessaro_planner.figures.plan", "tessaro_planner._core"),
        ("tessaro_planner.figures.plan", "tessaro_planner.settings.rules"),
        # Inside a function, as a late import is.
        ("tessaro_planner.views.chart", "tessaro_planner.views.outlook_chart"),
        # Under `if __name__ == "__main__"`.
        ("tessaro_planner.replay", "tessaro_planner.commands.replay"),
        # The packages loaded on the way to a module.
        ("tessaro_planner", "tessaro_planner.figures"),
        # practice/'s modules by their plain names, and the planner from there.
        ("practice:demo_replay", "practice:practice_table"),
        ("practice:demo_replay", "tessaro_planner.spins.fairness"),
    ],
)
def test_the_reader_finds_every_kind_of_import(importer, imported):
    assert imported in import_graph()[1][importer]


def test_no_module_imports_itself_back_through_others():
    assert circles(import_graph()[1]) == []


def test_the_package_root_holds_only_its_face():
    modules, _ = import_graph()
    loose = [
        key
        for key, m in modules.items()
        if m.group == "planner"
        and layer_of(key) is None
        and key != "tessaro_planner"
        and key.split(".")[1] not in FACES
    ]
    assert loose == []


@pytest.mark.parametrize("layer", LAYERS)
def test_a_subpackage_imports_only_its_own_layer_and_those_below(layer):
    modules, graph = import_graph()
    rank = LAYERS.index(layer)
    upward = sorted(
        f"{key} -> {target}"
        for key in graph
        if modules[key].group == "planner" and layer_of(key) == rank
        for target in graph[key]
        if target.startswith("tessaro_planner")
        and target != "tessaro_planner._core"
        and (layer_of(target) is None or layer_of(target) > rank)
    )
    assert upward == []
