#include "shell/runtime/script_collector.h"

#include <jsc/jsc.h>

namespace shell {

bool tune_script_collector() {
  static const bool tuned = [] {
    const bool full = jsc_options_set_boolean("useGenerationalGC", FALSE);
    const bool cycle = jsc_options_set_uint("gcMaxHeapSize", kCollectionCycleBytes);
    return full && cycle;
  }();
  return tuned;
}

}  // namespace shell
