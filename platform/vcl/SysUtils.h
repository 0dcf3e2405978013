// The class library's root object and its exception classes: every failure inside a component
// is an Exception carrying a fixed message text.
#pragma once

#include <exception>
#include <string>

namespace vcl {

// Days since 30 December 1899, the time of day as the fraction, local time.
using TDateTime = double;

class TObject {
public:
  virtual ~TObject() = default;
};

class Exception : public std::exception, public TObject {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// Text that is not a number or a date of the expected form.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A file stream that could not open or create its file, or read or write it.
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Raised for an invalid file mask.
class EMaskException : public Exception {
public:
  using Exception::Exception;
};

// A failure of the operating system that a component turns into its fixed text.
class EOSError : public Exception {
public:
  using Exception::Exception;
};

// An index outside a string or object list.
class EListError : public Exception {
public:
  using Exception::Exception;
};

} // namespace vcl
