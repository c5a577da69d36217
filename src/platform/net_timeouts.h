// The limits on network transfers, of the tool's own HTTPS requests and of
// the git clone alike.
#pragma once

namespace quarnel {

struct NetTimeouts {
  long connectSeconds = 30;  ///< to open a connection, TLS included
  long stallSeconds = 60;    ///< under one byte per second for this long ends a transfer
  long documentSeconds = 300;  ///< a document read whole (a database entry, a go.mod) is in by then
};

/// The limits, read once: QUARNEL_HTTP_TIMEOUT, a whole number of seconds
/// from 1 to 86400, replaces the first two; QUARNEL_DOCUMENT_DEADLINE, of
/// the same form, the third; any other value leaves the defaults.
const NetTimeouts& netTimeouts();

}  // namespace quarnel
