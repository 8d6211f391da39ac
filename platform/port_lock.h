// One upload at a time per port. The serial link opens and closes the port for every send, so
// between two blocks of an upload another program could send its own bytes and the board would
// receive a mix. A PortLock keeps every other nelvik process (and any other lock in this one)
// off the port from the erase packet to the last block; single packets take it for their send.
//
// Contract, for every backend:
//   - lockPort(device) takes the lock of that device at once or not at all; it never waits.
//   - While one PortLock holds a device, every other lockPort of that device fails with
//     PortUnavailable, whether it comes from another process or from this one (a second lock in
//     the same process, even on the same thread, is refused too).
//   - Different names of one device (a COMn link and its target) share one lock.
//   - The lock ends when the PortLock is released or destroyed, and when its process ends in
//     any way (killed included): nothing is left behind that keeps the next upload out.
//   - The lock does not open the port and does not touch the line; the sends do that.
// POSIX: an advisory lock (flock) on a lock file named for the device's resolved path, in
// /run/lock (or the temporary folder where /run/lock is not writable; the environment variable
// NELVIK_LOCK_DIR names another folder). Windows: a named mutex per port.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace nelvik::platform {

struct PortLockHandle;  // defined by each backend
struct PortLockRelease {
  void operator()(PortLockHandle* handle) const;
};
// Holds the lock while it is not empty; reset() or destruction releases it.
using PortLock = std::unique_ptr<PortLockHandle, PortLockRelease>;

// Takes the lock of `devicePath` (the same path or name the sends open) without waiting. Ok:
// `lock` holds the port. PortUnavailable: another upload or send holds it, or the lock itself
// could not be made; `detail` names the device and says which, and `lock` is not touched.
Result lockPort(const std::string& devicePath, PortLock& lock);

// The same for a board on the network, by its target's text ("tcp://sign:4001"): used as it is,
// never taken for a path. Two uploads of ours to one server port cannot mix their bytes.
Result lockNetworkTarget(const std::string& target, PortLock& lock);

}  // namespace nelvik::platform
