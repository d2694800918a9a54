"""Packs an installed folder into a wheel: python tools/pack_wheel.py ROOT TAG OUTDIR.

ROOT holds what the wheel installs (cmake --install's prefix); TAG is the
wheel's tag (cp312-cp312-win_amd64). The name, version, summary and
dependencies come from pyproject.toml. Prints the wheel's path.
"""

import base64
import hashlib
import os
import sys
import tomllib
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Requires-Dist: {requirement}" for requirement in project["dependencies"]]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {req}; extra == "{extra}"' for req in requirements]
    return "\n".join(lines) + "\n"


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def files_under(root):
    for folder, folders, names in os.walk(root):
        folders[:] = sorted(name for name in folders if name != "__pycache__")
        for name in sorted(names):
            path = os.path.join(folder, name)
            yield os.path.relpath(path, root).replace(os.sep, "/"), path


def pack(root, tag, outdir):
    with open(os.path.join(TOP, "pyproject.toml"), "rb") as file:
        project = tomllib.load(file)["project"]
    name, version = project["name"].replace("-", "_"), project["version"]
    dist_info = f"{name}-{version}.dist-info"
    wheel_path = os.path.join(outdir, f"{name}-{version}-{tag}.whl")
    generated = {
        f"{dist_info}/METADATA": metadata(project).encode(),
        f"{dist_info}/WHEEL": (
            "Wheel-Version: 1.0\nGenerator: tessaro pack_wheel\n"
            f"Root-Is-Purelib: false\nTag: {tag}\n"
        ).encode(),
    }
    records = []
    os.makedirs(outdir, exist_ok=True)
    with zipfile.ZipFile(wheel_path + ".part", "w", zipfile.ZIP_DEFLATED) as wheel:
        for arcname, path in files_under(root):
            with open(path, "rb") as file:
                data = file.read()
            wheel.writestr(arcname, data)
            records.append(record_line(arcname, data))
        for arcname, data in generated.items():
            wheel.writestr(arcname, data)
            records.append(record_line(arcname, data))
        records.append(f"{dist_info}/RECORD,,")
        wheel.writestr(f"{dist_info}/RECORD", "\n".join(records) + "\n")
    os.replace(wheel_path + ".part", wheel_path)
    return wheel_path


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: pack_wheel.py ROOT TAG OUTDIR")
    print(pack(*sys.argv[1:]))
