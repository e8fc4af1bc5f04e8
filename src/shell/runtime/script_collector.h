#pragma once
// The collector of the script engine inside the shell's own process (the web processes keep
// theirs). WebKit hands every script message to this process as a value of that engine, so each
// argument, a large base64 text included, stays in its heap until a collection. Left to its
// defaults the collector waits for several megabytes of such texts, and a text alive during the
// collection that its own arrival started is promoted to the old generation, where only the rare
// full collections reach it: a stream of large calls then keeps a dozen or more of them.
//
// The settings: every collection is a full one, and one starts once 4 MiB have been allocated
// since the last. The heap of this process holds WebKit's glue, a small set, so a full collection
// takes about a millisecond. A collection after every megabyte ran one for each piece of an update
// stream and cost a fifth of its rate; after 4 MiB the peak grows by about 2.5 MiB more (three
// pieces' texts), still well below what WebKit's own copies of a piece take.

namespace shell {

// Applies the settings. Only the first call does anything, and it must come before anything in
// the process creates a script context or a web view (the engine freezes its settings then).
// Returns whether the engine took both settings.
bool tune_script_collector();

// The allocation, in bytes, after which a collection starts.
inline constexpr unsigned kCollectionCycleBytes = 4u << 20;

}  // namespace shell
