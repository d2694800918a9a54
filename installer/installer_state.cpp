#include "installer_state.hpp"

#include "../capi/module_frame.hpp"
#include "../capi/process_state.hpp"

namespace installer {

void make_state() { state().open_builtin = capi::builtin("open"); }

InstallerState& state() { return capi::kept<InstallerState>(); }

const Names& names() { return state().names; }

}  // namespace installer
