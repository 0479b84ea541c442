// The Windows Imaging Component's plumbing shared by the formats it reads and writes: COM set up
// for the calling thread, the imaging factory, owned interface pointers and one-line messages
// from HRESULTs.
#ifndef Z32RESIZE_WIC_CODEC_H_
#define Z32RESIZE_WIC_CODEC_H_

#include <wincodec.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"

namespace z32 {

// An interface pointer released when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  // For a call that hands out a new reference; whatever was held is released first.
  T** Out() {
    Reset();
    return &pointer_;
  }
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  T* pointer_ = nullptr;
};

// COM for the calling thread, in the multithreaded apartment, for as long as this lives. A
// thread already in another apartment keeps it; COM is then used as it is.
class ComScope {
 public:
  ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope();

  // S_OK when COM can be used on this thread.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_ = E_FAIL;
  bool uninitialize_ = false;
};

// "what: reason (0x...)" for a failed call.
std::string WicMessage(const char* what, HRESULT result);

// Creates the imaging factory; false with a one-line reason in *error.
bool CreateWicFactory(ComRef<IWICImagingFactory>* factory, std::string* error);

// Makes an IWICStream over count bytes at data, which must outlive it.
bool WicStreamOverBytes(IWICImagingFactory* factory, const uint8_t* data, size_t count,
                        ComRef<IWICStream>* stream, std::string* error);

// What a reader holds while the component decodes a file held in memory; COM is started first
// and ended last.
struct WicDecoding {
  ComScope com;
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
};

// Starts COM and the imaging factory and makes a stream over the count bytes at data, which
// must outlive d (false with a one-line reason in *error when any fails); the caller then makes
// the decoder and takes the frame.
bool BeginWicDecoding(const uint8_t* data, size_t count, WicDecoding* d, std::string* error);

// Reads the whole of input into *file, as the component decodes from memory; kind names the
// format in messages ("PNG"). false with a one-line reason in *error.
bool ReadWholeInput(InputFile* input, const char* kind, std::vector<uint8_t>* file,
                    std::string* error);

// Copies what was written to a stream made by CreateStreamOnHGlobal into *bytes.
bool StreamBytes(IStream* stream, std::vector<uint8_t>* bytes, std::string* error);

// One frame being encoded into a stream in memory, with COM held for as long as it lives. The
// calls made on it form one chain: hr is the first failure, when there is one, which each
// later call skips, and step is what the message of that failure says.
struct WicEncoding {
  ComScope com;
  ComRef<IWICImagingFactory> factory;
  ComRef<IStream> stream;
  ComRef<IWICBitmapEncoder> encoder;
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> options;
  WICPixelFormatGUID given = {};  // the pixel format the frame takes
  HRESULT hr = S_OK;
  const char* step = "";
};

// An option of an encoder, and what its failure says.
struct WicEncoderOption {
  const wchar_t* name = nullptr;
  VARIANT value = {};
  const char* failure = "";
};

// Starts COM and the imaging factory (false with a one-line reason in *error when either
// fails), then, in the chain of e->hr: makes a stream in memory, the container's encoder over
// it and one frame, whose failures say "cannot make a stream" and then write_step; writes
// option unless it is nullptr; initializes the frame at width x height and asks for format,
// setting e->given to the format the frame takes, which the caller compares with it.
bool BeginWicEncoding(const GUID& container, const char* write_step, const WicEncoderOption* option,
                      UINT width, UINT height, const WICPixelFormatGUID& format, WicEncoding* e,
                      std::string* error);

// Commits the frame and the encoder in the chain of e->hr and copies the stream into *encoded;
// false with "step: reason" of the first failed call, or the copy's reason, in *error.
bool FinishWicEncoding(WicEncoding* e, std::vector<uint8_t>* encoded, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_WIC_CODEC_H_
