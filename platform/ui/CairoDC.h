// The cairo context behind a device context, for the drawing code of the class library (canvas,
// images). Only .cpp files that draw include this, together with cairo's own header; their
// targets link cairo themselves.
#pragma once

#include "platform/ui/Types.h"

// As cairo declares it.
typedef struct _cairo cairo_t;

namespace ui {

// The context to draw with; nullptr for a handle that is not a device context.
cairo_t* DCContext(HDC hdc);
// A device context over a cairo context that the caller keeps alive; free with DeleteCairoDC.
HDC CreateCairoDC(cairo_t* cr);
void DeleteCairoDC(HDC hdc);

} // namespace ui
