/*
 * Hands out handles over cairo contexts and keeps the live ones in a set, so a handle that isn't
 * registered is never dereferenced. PaintWindow wraps its caller's context, pushes a paint record
 * and sends WM_PAINT; a BeginPaint during that message finds the record and returns its handle.
 * Elsewhere BeginPaint and GetDC make a scratch context, which lives until EndPaint or ReleaseDC.
 */
#include "platform/ui/Gdi.h"

#include "platform/ui/Backend.h"
#include "platform/ui/CairoDC.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Queue.h"
#include "platform/ui/Window.h"

#include <cairo.h>
#include <unordered_set>
#include <vector>

struct ui::HDC__ {
  cairo_t* cr;
  bool ownsContext; // a scratch context made here
};

namespace ui {

namespace {

std::unordered_set<HDC> gContexts;

HDC MakeScratch() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  // The context keeps its own reference to the surface, so cairo_destroy later frees both.
  cairo_surface_destroy(s);
  auto* dc = new HDC__{cr, true};
  gContexts.insert(dc);
  return dc;
}

// The paint in progress, per window, set by PaintWindow around WM_PAINT.
struct Paint {
  HWND hwnd;
  HDC dc;
  RECT rect;
  bool erased;
};
std::vector<Paint> gPaints;

} // namespace

cairo_t* DCContext(HDC hdc) {
  return hdc && gContexts.count(hdc) ? hdc->cr : nullptr;
}

HDC CreateCairoDC(cairo_t* cr) {
  auto* dc = new HDC__{cr, false};
  gContexts.insert(dc);
  return dc;
}

void DeleteCairoDC(HDC hdc) {
  // Erasing doubles as the check: a null or unregistered handle returns before anything is freed.
  if (!hdc || !gContexts.erase(hdc)) return;
  if (hdc->ownsContext) cairo_destroy(hdc->cr);
  delete hdc;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!IsWindow(hwnd) || !ps) return nullptr;
  // Searched from the newest, so the innermost of nested paints of one window answers.
  for (auto it = gPaints.rbegin(); it != gPaints.rend(); ++it)
    if (it->hwnd == hwnd) {
      ps->hdc = it->dc;
      ps->rcPaint = it->rect;
      if (!it->erased) {
        // Set before the send, so a BeginPaint made while WM_ERASEBKGND is handled does not send
        // it again.
        it->erased = true;
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(it->dc), 0) == 0;
      } else {
        ps->fErase = FALSE;
      }
      return it->dc;
    }
  // WM_PAINT outside the toolkit's drawing (sent by hand): paint into nowhere.
  ps->hdc = MakeScratch();
  GetClientRect(hwnd, &ps->rcPaint);
  ps->fErase = FALSE;
  return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  // Contexts of a real paint belong to PaintWindow; scratch ones end here.
  if (gContexts.count(ps->hdc) && ps->hdc->ownsContext) DeleteCairoDC(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND) {
  return MakeScratch();
}

int ReleaseDC(HWND, HDC hdc) {
  // A running paint's context is refused, because PaintWindow ends it.
  if (!hdc || !gContexts.count(hdc) || !hdc->ownsContext) return 0;
  DeleteCairoDC(hdc);
  return 1;
}

BOOL FillSolidRect(HDC hdc, const RECT& r, COLORREF color) {
  cairo_t* cr = DCContext(hdc);
  if (!cr) return FALSE;
  cairo_save(cr);
  // Red is the lowest byte: 0x00FF8000 gives red 0, green 128/255 (about 0.5) and blue 1.
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
  cairo_restore(cr);
  return TRUE;
}

void PaintWindow(HWND hwnd, void* cairoContext, const RECT& rect) {
  if (!IsWindow(hwnd)) return;
  auto* cr = static_cast<cairo_t*>(cairoContext);
  HDC dc = CreateCairoDC(cr);
  gPaints.push_back(Paint{hwnd, dc, rect, false});
  // Also runs when an exception leaves the function; nested paints have popped their records by
  // then, so the last one is this paint's.
  struct Done {
    HDC dc;
    ~Done() {
      gPaints.pop_back();
      DeleteCairoDC(dc);
    }
  } done{dc};
  cairo_save(cr);
  SendMessage(hwnd, WM_PAINT, 0, 0);
  cairo_restore(cr);
}

} // namespace ui
