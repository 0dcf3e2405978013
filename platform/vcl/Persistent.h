// TPersistent, the class library's base of objects that copy themselves into one another:
// Dest.Assign(Source) hands over to Source.AssignTo(Dest), which a class overrides for the
// destinations it knows.
#pragma once

#include "platform/vcl/SysUtils.h"

#include <string>

namespace vcl {

class TPersistent : public TObject {
public:
  // Copies Source into this object through Source's AssignTo. A nil Source raises
  // EConvertError "Cannot assign a nil to a <class>".
  virtual void Assign(const TPersistent* Source);
  // The base knows no destination and raises "Cannot assign a <class> to a <class>".
  virtual void AssignTo(TPersistent* Dest) const;

  // The class name of the object's dynamic type, without namespace.
  std::string ClassName() const;

protected:
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

} // namespace vcl
