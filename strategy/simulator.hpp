// The session simulator, for the estimate that plays it without a Python call.
#pragma once

#include "../rule/session_in_cents.hpp"
#include "entry_points.hpp"
#include "native_draw.hpp"
#include "native_path_settings.hpp"
#include "session_rule.hpp"

#include <memory>
#include <optional>

namespace tessaro {

// The stakes of a session on the native path: its chain, from the money
// settings rounded and the first stake, and the chain as a flat table of
// rounds for the sessions drawn on the generator's taken state, made when the
// first of them is played (a single session, drawn by the generator's
// getrandbits, plays none).
struct NativeStakes {
    StakeChain chain;
    std::optional<StakeWalk> walk;

    const StakeWalk& walked() {
        if (!walk) walk.emplace(chain, kSimulatorVariant);
        return *walk;
    }
};

// The start of a session on the native path. It depends on the settings
// alone, so an estimate makes it once for all its sessions, and they share
// the stakes worked out.
struct NativeSession {
    std::shared_ptr<NativeStakes> stakes;
};

// The native start for these settings, when the native path can play them.
std::optional<NativeSession> native_start(Borrowed base_unit, Borrowed initial_balance,
                                          Borrowed goal, Borrowed max_loss);

// One session on the native path, along `chain`: whether it reached its goal
// ("yes"). Its native spins are drawn by `draw` while `budget` lasts (lent
// again by `spins` when it runs out); what is left stays lent, for the
// caller's next session or to give back before any Python code runs.
bool reaches_goal(SpinSource& spins, NativeStakes& stakes, NativeDraw& draw, long& budget);

// One simulated session, drawing its spins from `spins`: natively from
// `start` when there is one, else on the Python objects.
Ref simulate(SpinSource& spins, const std::optional<NativeSession>& start, Borrowed base_unit,
             Borrowed initial_balance, Borrowed goal, Borrowed max_loss);

}  // namespace tessaro
