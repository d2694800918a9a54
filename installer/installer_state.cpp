#include "installer_state.hpp"

#include "../capi/module_frame.hpp"

#include <memory>

namespace installer {

namespace {

InstallerState* the_state = nullptr;

}  // namespace

void make_state() {
    if (!the_state) the_state = std::make_unique<InstallerState>().release();
    the_state->open_builtin = capi::builtin("open");
}

InstallerState& state() { return *the_state; }

const Names& N() { return the_state->names; }

}  // namespace installer
