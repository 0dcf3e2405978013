// Decoding with libpng (from memory, a stream, a file or a built-in resource), pixel and alpha
// access. Drawing and the bitmap conversions live in PngGraphics.cpp.
#include "platform/png/PngImage.h"

#include "platform/vcl/Resources.h"
#include "platform/vcl/Streams.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace png {

namespace {

// What the decoder fills in. It lives in the caller's frame: libpng reports errors by longjmp,
// which must never jump over a C++ object with a destructor, so the frame that calls setjmp
// holds only plain data and the vectors here are touched only between libpng calls.
struct Decoded {
  TChunkIHDR Header;
  bool HasTRNS = false;
  std::vector<uint8_t> Rgb;
  std::vector<uint8_t> Alpha;
  std::vector<uint8_t> Rows; // the decoded rows, 3 or 4 bytes a pixel
  std::vector<png_bytep> RowPointers;
};

struct Source {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
  char Error[200];
};

void ReadData(png_structp Png, png_bytep Out, png_size_t Count) {
  auto* src = static_cast<Source*>(png_get_io_ptr(Png));
  if (Count > src->Size - src->Pos) png_error(Png, "the data ends early (truncated file)");
  std::memcpy(Out, src->Data + src->Pos, Count);
  src->Pos += Count;
}

void OnError(png_structp Png, png_const_charp Message) {
  auto* src = static_cast<Source*>(png_get_error_ptr(Png));
  std::snprintf(src->Error, sizeof src->Error, "%s", Message ? Message : "unknown error");
  png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {
  // Warnings (an ancillary chunk with a bad CRC, say) do not stop the picture from showing.
}

// Step 1: the header. Returns false with src->Error set when libpng gives up.
bool ReadHeader(png_structp Png, png_infop Info, Decoded* Out) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_user_limits(Png, TPngImage::MaxDimension, TPngImage::MaxDimension);
  png_read_info(Png, Info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(Png, Info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  Out->Header.Width = int(w);
  Out->Header.Height = int(h);
  Out->Header.BitDepth = uint8_t(depth);
  Out->Header.ColorType = uint8_t(type);
  Out->Header.InterlaceMethod = uint8_t(interlace);
  Out->HasTRNS = png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;

  // Everything becomes 8-bit RGB, plus alpha for the two colour types that carry it. A
  // transparency chunk is left out on purpose (no tRNS-to-alpha expansion).
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(Png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(Png);
  if (depth == 16) png_set_strip_16(Png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(Png);
  png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  return true;
}

// deflate packs at most about 1032 bytes into one, so a file cannot hold more filtered rows than
// that: a header that claims more is refused before its pixel memory is taken.
bool PlausibleSize(const TChunkIHDR& H, size_t FileSize) {
  static const int channelsOf[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bits = uint64_t(H.Width) * channelsOf[H.ColorType % 7] * H.BitDepth;
  const uint64_t filtered = uint64_t(H.Height) * ((bits + 7) / 8 + 1);
  return filtered <= uint64_t(FileSize) * 1032 + 1024;
}

// Step 2: the pixels into Out->RowPointers, then the end of the file.
bool ReadPixels(png_structp Png, png_infop Info, Decoded* Out) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_image(Png, Out->RowPointers.data());
  // Reading to IEND catches a file cut short after its last pixel row.
  png_read_end(Png, Info);
  return true;
}

// Decodes Data into Out, or answers false with the reason in Error.
bool Decode(const uint8_t* Data, size_t Size, Decoded& Out, std::string& Error) {
  if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0) {
    Error = "not a PNG image (bad signature)";
    return false;
  }
  Source src{Data, Size, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, OnError, OnWarning);
  if (!png) {
    Error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    Error = "out of memory";
    return false;
  }
  png_set_read_fn(png, &src, ReadData);

  bool ok = ReadHeader(png, info, &Out);
  if (ok) {
    const size_t w = size_t(Out.Header.Width), h = size_t(Out.Header.Height);
    const size_t channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if ((channels != 3 && channels != 4) || rowBytes != w * channels) {
      std::snprintf(src.Error, sizeof src.Error, "unexpected pixel layout");
      ok = false;
    } else if (!PlausibleSize(Out.Header, Size)) {
      std::snprintf(src.Error, sizeof src.Error,
                    "the data is far too short for a %d x %d image (truncated file)",
                    Out.Header.Width, Out.Header.Height);
      ok = false;
    } else {
      Out.Rows.resize(rowBytes * h);
      Out.RowPointers.resize(h);
      for (size_t y = 0; y < h; ++y)
        Out.RowPointers[y] = Out.Rows.data() + y * rowBytes;
      ok = ReadPixels(png, info, &Out);
    }
    if (ok) {
      // Split colour and alpha: the colour rows stay three bytes a pixel whatever the type.
      Out.Rgb.resize(w * h * 3);
      if (channels == 4) Out.Alpha.resize(w * h);
      for (size_t i = 0, n = w * h; i < n; ++i) {
        const uint8_t* p = &Out.Rows[i * channels];
        Out.Rgb[i * 3] = p[0];
        Out.Rgb[i * 3 + 1] = p[1];
        Out.Rgb[i * 3 + 2] = p[2];
        if (channels == 4) Out.Alpha[i] = p[3];
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) Error = src.Error;
  return ok;
}

} // namespace

void TPngImage::LoadFromMemory(const void* Data, size_t Size) {
  Decoded d;
  std::string error;
  if (!Decode(static_cast<const uint8_t*>(Data), Size, d, error))
    throw EPNGError("Cannot decode PNG image: " + error);
  FHeader = d.Header;
  FHasTRNS = d.HasTRNS;
  FRgb = std::move(d.Rgb);
  FAlpha = std::move(d.Alpha);
  Changed();
}

void TPngImage::LoadFromStream(vcl::TStream& Stream) {
  std::vector<uint8_t> data;
  uint8_t chunk[64 * 1024];
  for (int64_t n; (n = Stream.Read(chunk, sizeof chunk)) > 0;)
    data.insert(data.end(), chunk, chunk + n);
  LoadFromMemory(data.data(), data.size());
}

void TPngImage::LoadFromResourceName(const std::string& Name) {
  const std::string_view* data = vcl::FindResource(Name);
  if (!data) throw EPNGError("PNG resource \"" + Name + "\" not found");
  LoadFromMemory(data->data(), data->size());
}

void TPngImage::LoadFromFile(const std::string& FileName) {
  vcl::TFileStream stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  LoadFromStream(stream);
}

void TPngImage::Assign(const TPngImage& Source) {
  if (&Source == this) return;
  FHeader = Source.FHeader;
  FHasTRNS = Source.FHasTRNS;
  FRgb = Source.FRgb;
  FAlpha = Source.FAlpha;
  Changed();
}

vcl::TColor TPngImage::Pixel(int X, int Y) const noexcept {
  if (X < 0 || Y < 0 || X >= FHeader.Width || Y >= FHeader.Height) return 0;
  const uint8_t* p = &FRgb[(size_t(Y) * FHeader.Width + X) * 3];
  return vcl::TColor(p[0] | p[1] << 8 | p[2] << 16);
}

void TPngImage::SetPixel(int X, int Y, vcl::TColor Color) noexcept {
  if (X < 0 || Y < 0 || X >= FHeader.Width || Y >= FHeader.Height) return;
  uint8_t* p = &FRgb[(size_t(Y) * FHeader.Width + X) * 3];
  p[0] = uint8_t(Color);
  p[1] = uint8_t(Color >> 8);
  p[2] = uint8_t(Color >> 16);
}

const uint8_t* TPngImage::Scanline(int Y) const noexcept {
  if (Y < 0 || Y >= FHeader.Height || FRgb.empty()) return nullptr;
  return &FRgb[size_t(Y) * FHeader.Width * 3];
}

uint8_t* TPngImage::AlphaScanline(int Y) noexcept {
  if (!HasAlpha() || Y < 0 || Y >= FHeader.Height || FAlpha.empty()) return nullptr;
  return &FAlpha[size_t(Y) * FHeader.Width];
}

const uint8_t* TPngImage::AlphaScanline(int Y) const noexcept {
  return const_cast<TPngImage*>(this)->AlphaScanline(Y);
}

void TPngImage::CreateAlpha() {
  if (HasAlpha()) return;
  FHeader.ColorType = FHeader.ColorType == COLOR_GRAYSCALE ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA;
  if (FHeader.BitDepth < 8) FHeader.BitDepth = 8;
  FAlpha.assign(size_t(FHeader.Width) * FHeader.Height, 255);
}

} // namespace png
