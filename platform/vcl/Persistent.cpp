/*
 * Turns a copy between two objects into a double dispatch: Assign calls the source's AssignTo,
 * whose base version makes the destination raise the error naming both classes.
 */
#include "platform/vcl/Persistent.h"

#include "platform/vcl/Strings.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace vcl {

void TPersistent::Assign(const TPersistent* Source) {
  if (Source == nullptr) AssignError(nullptr);
  // AssignError does not return, so Source is not null here.
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  if (Dest == nullptr) throw EConvertError(Format("Cannot assign a %s to a nil", {ClassName()}));
  Dest->AssignError(this);
}

std::string TPersistent::ClassName() const {
  const char* Mangled = typeid(*this).name();
  int Status = 0;
  std::unique_ptr<char, void (*)(void*)> Name(
      abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), std::free);
  // Falls back to the mangled name when demangling fails; otherwise "vcl::TLabel" is cut to
  // "TLabel" below.
  std::string Result = Status == 0 && Name ? Name.get() : Mangled;
  size_t Colon = Result.rfind("::");
  return Colon == std::string::npos ? Result : Result.substr(Colon + 2);
}

void TPersistent::AssignError(const TPersistent* Source) const {
  throw EConvertError(
      Format("Cannot assign a %s to a %s", {Source ? Source->ClassName() : "nil", ClassName()}));
}

} // namespace vcl
