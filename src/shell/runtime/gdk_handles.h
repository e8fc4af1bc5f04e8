#pragma once
// Owning handles and conversions for the GDK kinds that the runtime makes itself.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cstdint>
#include <memory>
#include <span>

#include "shell/runtime/gobject_ptr.h"

namespace shell {

struct GdkEventFree {
  void operator()(GdkEvent* event) const {
    if (event) gdk_event_free(event);
  }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

// A pixbuf of its own copy of `rgba`: 8 bits per channel, rows top to bottom without padding,
// alpha not premultiplied. The caller checks that the pixels fill the size.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace shell
