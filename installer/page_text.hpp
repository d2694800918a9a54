// The bytes of a page as the interpreter's text-mode write makes them.
#pragma once

#include "python_calls.hpp"

namespace installer {

// The bytes that writing `entries` with writelines to a file opened for
// writing in text mode, with the interpreter's defaults, would put into that
// file: the same encoding and error handler as `read_file` (the page opened
// for reading with the same defaults), line feeds translated as the platform
// writes them. The bytes come in chunks, always from the start of the page, so
// that even a codec with a state or a byte order mark encodes as in one write;
// the errors are those of that write (a TypeError for an entry that is not a
// str, a UnicodeEncodeError for a character that the encoding cannot hold).
class PageText {
public:
    PageText(Borrowed read_file, Borrowed entries);
    // The next chunk of bytes; an empty Ref after the last.
    Ref next();

private:
    Ref entries_;
    Py_ssize_t next_entry_ = 0;
    Ref sink_;  // io.BytesIO that receives the encoded text
    Ref text_;  // io.TextIOWrapper over it
};

}  // namespace installer
