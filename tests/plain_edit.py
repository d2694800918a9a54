"""The plain edit of the page, read whole and written back in text mode: the
edit that the installer must never do worse than."""


def plain_edit(file_path, code_to_add, target_line):
    try:
        with open(file_path, "r") as file:
            lines = file.readlines()
        new_lines = []
        found = False
        for line in lines:
            new_lines.append(line)
            if target_line in line and not found:
                if line.endswith("\n"):
                    new_lines[-1] = line.rstrip("\n")
                new_lines.append(code_to_add)
                found = True
        if found:
            with open(file_path, "w") as file:
                file.writelines(new_lines)
        else:
            print(f"Target line '{target_line}' not found in file. Code not added.")
    except Exception as e:
        print(f"An error occurred: {e}")
