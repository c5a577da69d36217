// A child process offline: in a new network namespace where only loopback
// is up, as a distribution's build hosts build (a user namespace of its
// own too when the tool does not run as root, so that no privilege is
// needed where the kernel lets users make namespaces).
//
// The plan is made before fork; enterOfflineNamespace runs in the forked
// child, before exec, with async-signal-safe system calls only. Both are
// safe from several threads; checkOfflineNamespace forks a child of its own.
#pragma once

#include "platform/error.h"

namespace quarnel {

/// What the child writes into /proc/self/{uid,gid}_map: the tool's own ids.
struct NamespacePlan {
  bool userNamespace = false;  ///< not root: a user namespace as well
  char uidMap[48] = {};
  char gidMap[48] = {};
};

/// The plan for this process (root or not).
NamespacePlan planOfflineNamespace();

/// In the forked child: unshares the network (and user) namespace, maps
/// the ids and brings loopback up. Returns 0, or the errno of the step that
/// failed, whose name it leaves in `*step` ("unshare", "write uid_map",
/// "bring loopback up", ...).
int enterOfflineNamespace(const NamespacePlan& plan, const char** step);

/// Whether a child can be started offline here: a child tries and ends.
/// Error: "<step>: <reason>" ("unshare: operation not permitted").
Status checkOfflineNamespace();

}  // namespace quarnel
