// Form layouts: a form's look kept in a readable text built into the program under the form's
// class name in capitals ("TFORMMAIN" for TFormMain), read as the form is created, the way a
// form designer's file is. The text describes the form and its components, one object each:
//
//   object FormMain: TFormMain
//     BorderStyle = bsNone
//     Caption = ''
//     object LabelA: TLabel
//       Left = 13
//       Font.Color = $00B39D85
//       Caption = 'File Progress:'
//     end
//   end
//
// Values are integers (decimal, or hexadecimal after "$"), quoted strings ('' for a quote, #n
// for the character n), identifiers (True, False, clLime, bsNone) and sets ([fsBold]); a line
// starting with "//" is a comment. Components are created in the order of the text, which is
// their stacking order, owned by the form and parented by the object that holds them when that
// is a windowed control. A form class may name fields that receive its components by name.
// Classes and their properties are registered with the reader; a name, class, property or value
// it does not know raises EReadError.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl {

class TCustomForm;

// One property value of a layout.
struct TLayoutValue {
  enum TKind { vaInteger, vaString, vaIdent, vaSet };
  TKind Kind = vaInteger;
  int64_t Integer = 0;
  std::string Text;               // a string, or an identifier
  std::vector<std::string> Items; // a set's identifiers

  // Each raises EReadError "Invalid property value" for a value of another kind.
  int AsInteger() const;
  const std::string& AsString() const;
  bool AsBoolean() const;
  // An integer, or a colour constant's name (clBlack, clLime, clBtnFace, ...).
  TColor AsColor() const;
  // The value of an identifier among Names.
  template <class E> E AsEnum(std::initializer_list<std::pair<const char*, E>> Names) const {
    for (const auto& [name, value] : Names)
      if (IsIdent(name)) return value;
    Invalid();
  }
  // The union of the set's items among Names.
  unsigned AsSet(std::initializer_list<std::pair<const char*, unsigned>> Names) const;

  bool IsIdent(const char* Name) const;
  [[noreturn]] void Invalid() const;
};

using TPropertySetter = std::function<void(TComponent& Instance, const TLayoutValue& Value)>;
using TPropertyTable = std::map<std::string, TPropertySetter>;
using TComponentFactory = std::function<TComponent*(TComponent* Owner)>;

// Makes a component class known to the reader: Factory creates one (nullptr: the class is a
// base and never named by an object), it has Properties (names compared without regard to
// case) besides those of ParentClass (empty for none). A later registration of a name replaces
// the earlier one.
void RegisterComponentClass(const std::string& ClassName, const std::string& ParentClass,
                            TComponentFactory Factory, TPropertyTable Properties = {});
template <class T>
void RegisterComponentClass(const std::string& ClassName, const std::string& ParentClass,
                            TPropertyTable Properties = {}) {
  RegisterComponentClass(
      ClassName, ParentClass, [](TComponent* Owner) -> TComponent* { return new T(Owner); },
      std::move(Properties));
}

// A setter for the property of a T: Set(instance, value).
template <class T>
TPropertySetter Setter(std::function<void(T& Instance, const TLayoutValue& Value)> Set) {
  return [Set = std::move(Set)](TComponent& Instance, const TLayoutValue& Value) {
    auto* typed = dynamic_cast<T*>(&Instance);
    if (!typed) Value.Invalid();
    Set(*typed, Value);
  };
}

// A setter that hands the value, read by Get, to a setter method of T:
// Property(&TLabel::SetAutoSize, &TLayoutValue::AsBoolean).
template <class T, class V>
TPropertySetter Property(void (T::*Set)(V), V (TLayoutValue::*Get)() const) {
  return Setter<T>(
      [Set, Get](T& Instance, const TLayoutValue& Value) { (Instance.*Set)((Value.*Get)()); });
}

// A field of form class F that receives the component of that name, which must be a T.
template <class F> struct TFormField {
  template <class T>
  TFormField(const char* AName, T* F::*Field)
      : Name(AName), Bind([Field](F& Form, TComponent* Component) {
          auto* typed = dynamic_cast<T*>(Component);
          if (!typed) return false;
          Form.*Field = typed;
          return true;
        }) {}
  std::string Name;
  std::function<bool(F& Form, TComponent* Component)> Bind;
};

namespace detail {
struct TFieldBinder {
  std::string Name;
  std::function<bool(TComponent& Form, TComponent* Component)> Bind;
};
void RegisterFormFields(const std::string& FormClass, std::vector<TFieldBinder> Fields);
} // namespace detail

// The fields of form class F (registered under its class name) that the reader fills. Every
// one must meet a component of its name and type in the layout.
template <class F>
void RegisterFormFields(const std::string& FormClass, std::initializer_list<TFormField<F>> Fields) {
  std::vector<detail::TFieldBinder> binders;
  for (const TFormField<F>& field : Fields)
    binders.push_back({field.Name, [bind = field.Bind](TComponent& Form, TComponent* Component) {
                         auto* form = dynamic_cast<F*>(&Form);
                         return form && bind(*form, Component);
                       }});
  detail::RegisterFormFields(FormClass, std::move(binders));
}

// Reads Text into Form: the form's own properties, then its components. The object's class
// must be the form's.
void ReadFormLayout(TCustomForm& Form, std::string_view Text);
// Reads the layout built in under Form's class name in capitals, if the program holds one;
// false when it holds none. Called by forms as they are created.
bool InitInheritedComponent(TCustomForm& Form);

} // namespace vcl
