/*
 * Implements regions as heap handles around cairo regions, with right and bottom edges exclusive.
 * Wrap records each new handle in gRegions, and the public functions that take handles pass them
 * through Valid before touching the cairo data, so an unknown or deleted handle yields an error
 * value or an empty result. The set has no lock, so calls belong in the main thread. A handle
 * leaves the set only through DeleteObject, which refuses regions marked as owned by a window;
 * FreeWindowRegion lifts that mark first.
 */
#include "platform/ui/Region.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Internal.h"
#include "platform/ui/Window.h"

#include <cairo.h>

#include <mutex>
#include <unordered_set>

// Regions are cairo's (pixman's banded rectangle lists): unions of many rows stay cheap.
struct ui::HRGN__ {
  cairo_region_t* region;
  bool ownedByWindow = false;
};

namespace ui {

namespace {

std::unordered_set<HRGN> gRegions; // main thread only: regions are drawing objects

// Looks the pointer up without dereferencing it, so a dangling handle can be tested too.
HRGN Valid(HRGN r) {
  return r && gRegions.count(r) ? r : nullptr;
}

int TypeOf(const cairo_region_t* r) {
  int n = cairo_region_num_rectangles(r);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes ownership of r: on failure it is destroyed here, since cairo reports errors through a
// region's status and not through a null pointer.
HRGN Wrap(cairo_region_t* r) {
  if (cairo_region_status(r) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(r);
    return nullptr;
  }
  auto* h = new HRGN__{r};
  gRegions.insert(h);
  return h;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // Windows accepts the corners in either order.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // After the swaps, left 10 and right 4 give x 4 and width 6.
  cairo_rectangle_int_t rect{left, top, right - left, bottom - top};
  return Wrap(cairo_region_create_rectangle(&rect));
}

HRGN CreateRectRgnIndirect(const RECT& r) {
  return CreateRectRgn(r.left, r.top, r.right, r.bottom);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  if (!Valid(dest) || !Valid(src1) || (mode != RGN_COPY && !Valid(src2))) return ERROR;
  // Working on a copy lets dest be src1 or src2, and leaves dest untouched if the operation fails.
  cairo_region_t* result = cairo_region_copy(src1->region);
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  switch (mode) {
  case RGN_AND:
    status = cairo_region_intersect(result, src2->region);
    break;
  case RGN_OR:
    status = cairo_region_union(result, src2->region);
    break;
  case RGN_XOR:
    status = cairo_region_xor(result, src2->region);
    break;
  case RGN_DIFF:
    status = cairo_region_subtract(result, src2->region);
    break;
  case RGN_COPY:
    break;
  default:
    cairo_region_destroy(result);
    return ERROR;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(result);
    return ERROR;
  }
  cairo_region_destroy(dest->region);
  dest->region = result;
  return TypeOf(result);
}

int GetRgnBox(HRGN region, RECT* box) {
  if (!Valid(region) || !box) return ERROR;
  cairo_rectangle_int_t r;
  cairo_region_get_extents(region->region, &r);
  *box = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
  return TypeOf(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  return Valid(region) && cairo_region_contains_point(region->region, x, y);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  return Valid(a) && Valid(b) && cairo_region_equal(a->region, b->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  if (!Valid(region)) return ERROR;
  cairo_region_translate(region->region, dx, dy);
  return TypeOf(region->region);
}

std::vector<RECT> GetRegionRects(HRGN region) {
  std::vector<RECT> out;
  if (!Valid(region)) return out;
  int n = cairo_region_num_rectangles(region->region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region->region, i, &r);
    out.push_back(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return out;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* r = static_cast<HRGN>(object);
  if (!Valid(r) || r->ownedByWindow) return FALSE;
  // Erased before the delete, so the handle fails Valid from here on.
  gRegions.erase(r);
  cairo_region_destroy(r->region);
  delete r;
  return TRUE;
}

namespace detail {

// Window.cpp keeps the handle; these let it take over and free regions.
void AdoptRegion(HRGN r) {
  r->ownedByWindow = true;
}
// Clears the mark because DeleteObject would otherwise return FALSE and the region would leak.
void FreeWindowRegion(HRGN r) {
  if (!Valid(r)) return;
  r->ownedByWindow = false;
  DeleteObject(r);
}
bool IsRegion(HRGN r) {
  return Valid(r) != nullptr;
}
const void* CairoRegion(HRGN r) {
  return Valid(r) ? r->region : nullptr;
}

} // namespace detail

} // namespace ui
