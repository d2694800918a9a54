// Inserting a text below the first line of a text file that holds a target.
#pragma once

#include "../capi/ref.hpp"

namespace installer {

// Inserts `code_to_add` after the first line of `file_path` that contains
// `target_line`. Failures derived from Exception are printed, not raised.
void add_code_after_line(PyObject* module, capi::Borrowed file_path, capi::Borrowed code_to_add,
                         capi::Borrowed target_line);

}  // namespace installer
