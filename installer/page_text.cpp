/*
 * Encodes the page's entries slice by slice through one text wrapper over a memory buffer, which
 * is emptied after each slice.
 */
#include "page_text.hpp"

namespace installer {

namespace {

// Entries encoded per chunk: a few lines' worth of the page, never the page.
constexpr Py_ssize_t kEntriesPerChunk = 1024;

}  // namespace

PageText::PageText(Borrowed read_file, Borrowed entries) : entries_(Ref::borrow(entries)) {
    Ref io = stdlib(names().io);
    sink_ = call_method(io, names().BytesIO);
    Ref keywords = Ref::steal(PyDict_New());
    capi::Require(PyDict_SetItem(keywords.get(), names().encoding.get(),
                                 attribute(read_file, names().encoding).get()));
    capi::Require(PyDict_SetItem(keywords.get(), names().errors.get(),
                                 attribute(read_file, names().errors).get()));
    Ref args = Ref::steal(PyTuple_Pack(1, sink_.get()));
    // With no newline argument, the wrapper turns each line feed into the platform's line
    // separator.
    text_ = call_with(attribute(io, names().TextIOWrapper), args, keywords);
}

Ref PageText::next() {
    Py_ssize_t size = PyList_GET_SIZE(entries_.get());
    while (next_entry_ < size) {
        // 2500 entries go as 0 to 1024, 1024 to 2048 and 2048 to 2500.
        Py_ssize_t end =
            next_entry_ + kEntriesPerChunk < size ? next_entry_ + kEntriesPerChunk : size;
        Ref batch = Ref::steal(PyList_GetSlice(entries_.get(), next_entry_, end));
        next_entry_ = end;
        call_method(text_, names().writelines, batch);
        call_method(text_, names().flush);
        Ref chunk = call_method(sink_, names().getvalue);
        // Truncating does not move the position, so without this the next write would leave a gap
        // of zero bytes. Seeking the buffer, not the wrapper, keeps the encoder's state.
        call_method(sink_, names().seek, integer(0));
        call_method(sink_, names().truncate, integer(0));
        // A slice of empty strings gives no bytes; going on keeps an empty result for the end
        // alone.
        if (PyBytes_GET_SIZE(chunk.get()) > 0) return chunk;
    }
    return Ref();
}

}  // namespace installer
