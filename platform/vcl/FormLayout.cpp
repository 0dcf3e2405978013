/*
 * Builds a form's components from a layout text. TLayoutReader pulls tokens from TParser, creates
 * each child object through its class's factory, and applies properties through setters found in a
 * shared registry. The setters receive a TLayoutValue, whose As functions check the kind and range
 * of what was written. Classes and form fields must be registered before a layout that uses them
 * is read. Errors surface as EReadError, and whatever was created or set before the error stays.
 */
#include "platform/vcl/FormLayout.h"

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Fonts.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Strings.h"

#include <cctype>
#include <mutex>

namespace vcl {

namespace {

struct TClassInfo {
  // Parent is a class name, empty at the root. Factory is null for classes that a layout cannot
  // create, such as TControl. Properties holds just the class's own entries; inherited ones are
  // found through Parent.
  std::string Parent;
  TComponentFactory Factory;
  TPropertyTable Properties; // keys in capitals
};

void AddBuiltInClasses(std::map<std::string, TClassInfo>& classes);

struct TRegistry {
  // Guards both maps. Fields is keyed by form class, in capitals like Classes.
  std::recursive_mutex Lock;
  std::map<std::string, TClassInfo> Classes; // keys in capitals
  std::map<std::string, std::vector<detail::TFieldBinder>> Fields;
};

// Built on first use, since classes register from static initialisers in any order.
TRegistry& Registry() {
  // The registry is never deleted, so it stays usable while other statics are destroyed.
  // AddBuiltInClasses gets the map directly, because RegisterComponentClass would call Registry()
  // again while this static is still being initialised.
  static TRegistry* registry = [] {
    auto* r = new TRegistry;
    AddBuiltInClasses(r->Classes);
    return r;
  }();
  return *registry;
}

// Capital keys let FindProperty ignore case. Names that differ only in case collapse into one
// entry, the later one winning.
TPropertyTable UpperKeys(TPropertyTable table) {
  TPropertyTable upper;
  for (auto& [name, setter] : table)
    upper[UpperCase(name)] = std::move(setter);
  return upper;
}

// The colour names that AsColor accepts, in either case; another name raises an error, so a new
// constant must be added here to be usable in layouts.
const std::pair<const char*, TColor> kColors[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clNavy", clNavy},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clWhite", clWhite},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clWindow", clWindow},
    {"clWindowText", clWindowText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clBtnHighlight", clBtnHighlight},
    {"clInfoBk", clInfoBk},
};

// Wraps a change to one font attribute so that Changed() follows it. The lambda keeps its own copy
// of set, as the setter outlives this call.
TPropertySetter FontProp(const std::function<void(TFont&, const TLayoutValue&)>& set) {
  return Setter<TControl>([set](TControl& c, const TLayoutValue& v) {
    set(c.Font(), v);
    c.Font().Changed();
  });
}

// Parents are stored by name and looked up during reading, so the order of these calls does not
// matter. A property listed for a class serves its descendants too.
void AddBuiltInClasses(std::map<std::string, TClassInfo>& classes) {
  auto add = [&](const char* name, const char* parent, TComponentFactory factory,
                 TPropertyTable props) {
    classes[UpperCase(name)] = {parent, std::move(factory), UpperKeys(std::move(props))};
  };
  add("TComponent", "", nullptr, {});
  add("TControl", "TComponent", nullptr,
      {
          {"Left", Property(&TControl::SetLeft, &TLayoutValue::AsInteger)},
          {"Top", Property(&TControl::SetTop, &TLayoutValue::AsInteger)},
          {"Width", Property(&TControl::SetWidth, &TLayoutValue::AsInteger)},
          {"Height", Property(&TControl::SetHeight, &TLayoutValue::AsInteger)},
          {"Visible", Property(&TControl::SetVisible, &TLayoutValue::AsBoolean)},
          {"Enabled", Property(&TControl::SetEnabled, &TLayoutValue::AsBoolean)},
          {"Color", Property(&TControl::SetColor, &TLayoutValue::AsColor)},
          {"Caption", Setter<TControl>(
                          [](TControl& c, const TLayoutValue& v) { c.SetCaption(v.AsString()); })},
          {"Font.Name", FontProp([](TFont& f, const TLayoutValue& v) { f.Name = v.AsString(); })},
          {"Font.Height",
           FontProp([](TFont& f, const TLayoutValue& v) { f.Height = v.AsInteger(); })},
          {"Font.Color", FontProp([](TFont& f, const TLayoutValue& v) { f.Color = v.AsColor(); })},
          {"Font.Style", FontProp([](TFont& f, const TLayoutValue& v) {
             // Flags are combined: [fsBold, fsItalic] sets both bits and [] clears the style.
             f.Style = v.AsSet({{"fsBold", fsBold},
                                {"fsItalic", fsItalic},
                                {"fsUnderline", fsUnderline},
                                {"fsStrikeOut", fsStrikeOut}});
           })},
      });
  add("TGraphicControl", "TControl", nullptr, {});
  add("TLabel", "TGraphicControl", [](TComponent* o) -> TComponent* { return new TLabel(o); },
      {
          {"AutoSize", Property(&TLabel::SetAutoSize, &TLayoutValue::AsBoolean)},
          {"Transparent", Property(&TLabel::SetTransparent, &TLayoutValue::AsBoolean)},
      });
  add("TWinControl", "TControl", nullptr, {});
  add("TCustomControl", "TWinControl", nullptr, {});
  // Both bevel properties share the same names and differ only in the member function that
  // receives the value.
  auto bevel = [](void (TPanel::*set)(TBevelCut)) {
    return Setter<TPanel>([set](TPanel& p, const TLayoutValue& v) {
      (p.*set)(v.AsEnum<TBevelCut>({{"bvNone", bvNone},
                                    {"bvLowered", bvLowered},
                                    {"bvRaised", bvRaised},
                                    {"bvSpace", bvSpace}}));
    });
  };
  add("TPanel", "TCustomControl", [](TComponent* o) -> TComponent* { return new TPanel(o); },
      {{"BevelOuter", bevel(&TPanel::SetBevelOuter)},
       {"BevelInner", bevel(&TPanel::SetBevelInner)}});
  add("TCustomForm", "TWinControl", nullptr,
      {
          {"ClientWidth", Property(&TCustomForm::SetClientWidth, &TLayoutValue::AsInteger)},
          {"ClientHeight", Property(&TCustomForm::SetClientHeight, &TLayoutValue::AsInteger)},
          {"BorderStyle", Setter<TCustomForm>([](TCustomForm& f, const TLayoutValue& v) {
             f.SetBorderStyle(v.AsEnum<TFormBorderStyle>({{"bsNone", bsNone},
                                                          {"bsSingle", bsSingle},
                                                          {"bsSizeable", bsSizeable},
                                                          {"bsDialog", bsDialog},
                                                          {"bsToolWindow", bsToolWindow},
                                                          {"bsSizeToolWin", bsSizeToolWin}}));
           })},
          {"Position", Setter<TCustomForm>([](TCustomForm& f, const TLayoutValue& v) {
             f.Position = v.AsEnum<TPosition>({{"poDesigned", poDesigned},
                                               {"poDefault", poDefault},
                                               {"poDefaultPosOnly", poDefaultPosOnly},
                                               {"poDefaultSizeOnly", poDefaultSizeOnly},
                                               {"poScreenCenter", poScreenCenter},
                                               {"poDesktopCenter", poDesktopCenter},
                                               {"poMainFormCenter", poMainFormCenter},
                                               {"poOwnerFormCenter", poOwnerFormCenter}});
           })},
          {"TransparentColor", Setter<TCustomForm>([](TCustomForm& f, const TLayoutValue& v) {
             f.TransparentColor = v.AsBoolean();
           })},
          {"TransparentColorValue", Setter<TCustomForm>([](TCustomForm& f, const TLayoutValue& v) {
             f.TransparentColorValue = v.AsColor();
           })},
      });
  // Has no factory, so a form cannot be nested as a child object. The entry serves Read as the
  // property source for form classes that are not registered.
  add("TForm", "TCustomForm", nullptr, {});
}

// --- The text's tokens

struct TToken {
  enum TKind { tkEnd, tkIdent, tkInteger, tkString, tkSymbol };
  TKind Kind = tkEnd;
  std::string Text; // identifier, string value, or the symbol
  // Meaningful for tkInteger only.
  int64_t Integer = 0;
  // The line on which the token starts, used in error messages.
  int Line = 1;
};

class TParser {
public:
  // Reads the first token at once, so Token() is the current, not yet consumed token from the
  // start. An invalid first token therefore raises from the constructor.
  explicit TParser(std::string_view text) : FText(text) { Next(); }

  const TToken& Token() const { return FToken; }
  [[noreturn]] void Error(const std::string& message) const {
    throw EReadError(message + " on line " + std::to_string(FToken.Line));
  }
  bool IsSymbol(char c) const { return FToken.Kind == TToken::tkSymbol && FToken.Text[0] == c; }
  bool IsKeyword(const char* word) const {
    return FToken.Kind == TToken::tkIdent && SameText(FToken.Text, word);
  }
  void ExpectSymbol(char c) {
    if (!IsSymbol(c)) Error(std::string("'") + c + "' expected");
    Next();
  }
  std::string ExpectIdent() {
    if (FToken.Kind != TToken::tkIdent) Error("Identifier expected");
    // Copied before Next(), which overwrites the token.
    std::string name = FToken.Text;
    Next();
    return name;
  }

  void Next() {
    SkipBlanks();
    // A fresh token is tkEnd, so reaching the end of the text needs nothing more, and further
    // calls stay there.
    FToken = TToken{};
    // Set before the token is scanned, so that errors raised while scanning name the right line.
    FToken.Line = FLine;
    if (FPos >= FText.size()) return;
    const char c = FText[FPos];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = FPos;
      // Dots belong to an identifier: "Font.Name" arrives as one token and matches the property
      // key of that name.
      while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) ||
                                     FText[FPos] == '_' || FText[FPos] == '.'))
        ++FPos;
      FToken.Kind = TToken::tkIdent;
      FToken.Text = std::string(FText.substr(start, FPos - start));
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '-') {
      ReadInteger();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (std::string_view("=:[],").find(c) != std::string_view::npos) {
      FToken.Kind = TToken::tkSymbol;
      FToken.Text = std::string(1, c);
      ++FPos;
    } else {
      Error(std::string("Invalid character '") + c + "'");
    }
  }

private:
  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        // Lines are counted only here. That suffices because no token can contain a line break;
        // ReadString refuses one.
        ++FLine;
        ++FPos;
      } else if (static_cast<unsigned char>(c) <= ' ') {
        ++FPos;
      } else if (FText.substr(FPos, 2) == "//") {
        // Stops in front of the line break, so the next round counts it.
        while (FPos < FText.size() && FText[FPos] != '\n')
          ++FPos;
      } else {
        return;
      }
    }
  }

  void ReadInteger() {
    const size_t start = FPos;
    if (FText[FPos] == '-') ++FPos;
    // The sign comes before the "$": "-$10" is negative hexadecimal.
    const bool hex = FPos < FText.size() && FText[FPos] == '$';
    if (hex) ++FPos;
    while (FPos < FText.size() && (hex ? std::isxdigit(static_cast<unsigned char>(FText[FPos]))
                                       : std::isdigit(static_cast<unsigned char>(FText[FPos]))))
      ++FPos;
    std::string text(FText.substr(start, FPos - start));
    // The class library's own conversion: "$" only at the front, so a minus is taken apart.
    const bool negative = text[0] == '-';
    int64_t value = 0;
    // For "-$10" the conversion sees "$10", giving 16, and the sign is put back below as -16.
    if (!TryStrToInt64(negative ? text.substr(1) : text, value)) Error("Invalid integer " + text);
    FToken.Kind = TToken::tkInteger;
    FToken.Integer = negative ? -value : value;
    FToken.Text = text;
  }

  // 'quoted' pieces ('' inside for a quote) and #n characters, written side by side.
  void ReadString() {
    std::string value;
    // Pieces must touch: 'It''s'#33 is one string, It's!, while a blank between two pieces makes
    // two tokens.
    while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) {
      if (FText[FPos] == '#') {
        ++FPos;
        const size_t start = FPos;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])))
          ++FPos;
        int32_t code = 0;
        // A code stands for a single byte, hence the limit of 255.
        if (!TryStrToInt(FText.substr(start, FPos - start), code) || code < 0 || code > 255)
          Error("Invalid character code");
        value += static_cast<char>(code);
        continue;
      }
      ++FPos;
      for (;;) {
        // A string has to close on the line where it began.
        if (FPos >= FText.size() || FText[FPos] == '\n') Error("Unterminated string");
        if (FText[FPos] == '\'') {
          // Two quotes in a row are one quote in the value; a single one ends the piece.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
            value += '\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        value += FText[FPos++];
      }
    }
    FToken.Kind = TToken::tkString;
    FToken.Text = std::move(value);
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view FText;
  size_t FPos = 0;
  int FLine = 1;
  TToken FToken;
};

// --- Reading

class TLayoutReader {
public:
  // Keeps a reference to the form and a view of the text. A reader serves for one Read, since the
  // parser does not go back.
  TLayoutReader(TCustomForm& form, std::string_view text) : FForm(form), FParser(text) {}

  void Read() {
    std::string name, className;
    ReadHeader(name, className);
    // The layout must name the form's own class, ignoring case, which catches a text meant for
    // another form.
    if (!SameText(className, FForm.ClassName()))
      FParser.Error("The layout describes " + className + ", not " + FForm.ClassName());
    FForm.Name = name;
    {
      // The binders are copied so that the lock is not held while components are created and
      // setters run.
      std::lock_guard lock(Registry().Lock);
      auto it = Registry().Fields.find(UpperCase(className));
      if (it != Registry().Fields.end()) FFields = it->second;
    }
    // A form class of its own need not be registered: it has a form's properties.
    ReadBody(FForm, Known(className) ? className : std::string("TForm"));
    // Nothing but blanks and comments may follow the form's "end".
    if (FParser.Token().Kind != TToken::tkEnd) FParser.Error("Text after the form's end");
    // Every registered field must have met a component of its name. This can be judged only after
    // the whole tree has been read.
    for (const detail::TFieldBinder& field : FFields)
      if (!FBound.count(UpperCase(field.Name)))
        throw EReadError("Field " + className + "." + field.Name + " has no component");
  }

private:
  void ReadHeader(std::string& name, std::string& className) {
    if (!FParser.IsKeyword("object")) FParser.Error("'object' expected");
    FParser.Next();
    name = FParser.ExpectIdent();
    FParser.ExpectSymbol(':');
    className = FParser.ExpectIdent();
  }

  static bool Known(const std::string& className) {
    std::lock_guard lock(Registry().Lock);
    return Registry().Classes.count(UpperCase(className)) != 0;
  }

  // The properties and child objects of instance, up to its "end".
  void ReadBody(TComponent& instance, const std::string& className) {
    // Calls itself through ReadChild for nested objects; each level consumes its own "end".
    for (;;) {
      if (FParser.Token().Kind == TToken::tkEnd) FParser.Error("'end' expected");
      // "end" and "object" are tested before property names, so neither can serve as a property
      // name.
      if (FParser.IsKeyword("end")) {
        FParser.Next();
        return;
      }
      if (FParser.IsKeyword("object")) {
        ReadChild(instance);
        continue;
      }
      // Kept now, because reading the value moves the parser on, possibly to a later line.
      const int line = FParser.Token().Line;
      const std::string property = FParser.ExpectIdent();
      FParser.ExpectSymbol('=');
      const TLayoutValue value = ReadValue();
      const TPropertySetter setter = FindProperty(className, property);
      if (!setter)
        throw EReadError("Error reading " + instance.Name + "." + property +
                         ": Property does not exist (line " + std::to_string(line) + ")");
      // Setters raise errors without context; the instance, property and line are added here.
      // Child objects are read outside this block, so their messages are not wrapped a second
      // time.
      try {
        setter(instance, value);
      } catch (const EReadError& e) {
        throw EReadError("Error reading " + instance.Name + "." + property + ": " + e.Message() +
                         " (line " + std::to_string(line) + ")");
      }
    }
  }

  void ReadChild(TComponent& holder) {
    const int line = FParser.Token().Line;
    std::string name, className;
    ReadHeader(name, className);
    TComponentFactory factory;
    {
      std::lock_guard lock(Registry().Lock);
      auto it = Registry().Classes.find(UpperCase(className));
      if (it != Registry().Classes.end()) factory = it->second.Factory;
    }
    // Covers both an unregistered class and one registered without a factory.
    if (!factory)
      throw EReadError("Class " + className + " not found (line " + std::to_string(line) + ")");
    // The factory is given the form, not the enclosing object, as owner, at whatever depth the
    // component stands.
    TComponent* component = factory(&FForm);
    component->Name = name;
    // The enclosing object becomes the visual parent, before the component's own properties are
    // applied. Components that are not controls, or whose holder is not a TWinControl, get no
    // parent.
    if (auto* control = dynamic_cast<TControl*>(component))
      if (auto* parent = dynamic_cast<TWinControl*>(&holder)) control->SetParent(parent);
    for (const detail::TFieldBinder& field : FFields) {
      if (!SameText(field.Name, name)) continue;
      // The field is filled before the component's properties and children are read. A refusal
      // means the component does not fit the field.
      if (!field.Bind(FForm, component))
        throw EReadError("Field " + FForm.ClassName() + "." + field.Name + " cannot hold a " +
                         className + " (line " + std::to_string(line) + ")");
      FBound.insert({UpperCase(name), true});
    }
    ReadBody(*component, className);
  }

  TLayoutValue ReadValue() {
    TLayoutValue value;
    // A reference to the parser's current token, so what is needed from it must be copied before
    // Next().
    const TToken& t = FParser.Token();
    switch (t.Kind) {
    case TToken::tkInteger:
      value.Kind = TLayoutValue::vaInteger;
      value.Integer = t.Integer;
      break;
    case TToken::tkString:
      value.Kind = TLayoutValue::vaString;
      value.Text = t.Text;
      break;
    case TToken::tkIdent:
      value.Kind = TLayoutValue::vaIdent;
      value.Text = t.Text;
      break;
    case TToken::tkSymbol:
      if (!FParser.IsSymbol('[')) FParser.Error("Value expected");
      value.Kind = TLayoutValue::vaSet;
      FParser.Next();
      // Leaves the closing bracket to the Next() after the switch. [] gives no items, and a comma
      // before the bracket is accepted.
      while (!FParser.IsSymbol(']')) {
        value.Items.push_back(FParser.ExpectIdent());
        if (FParser.IsSymbol(','))
          FParser.Next();
        else if (!FParser.IsSymbol(']'))
          FParser.Error("']' expected");
      }
      break;
    case TToken::tkEnd:
      FParser.Error("Value expected");
    }
    FParser.Next();
    return value;
  }

  // Climbs from the class to its ancestors, nearest first, so a class can replace an inherited
  // property. Caption on a TPanel is found at TControl, by way of TCustomControl and TWinControl.
  // The setter is returned as a copy and so runs after the lock is released.
  static TPropertySetter FindProperty(std::string className, const std::string& property) {
    const std::string key = UpperCase(property);
    std::lock_guard lock(Registry().Lock);
    while (!className.empty()) {
      auto it = Registry().Classes.find(UpperCase(className));
      // An unregistered class or parent ends the search as if the property did not exist.
      if (it == Registry().Classes.end()) return nullptr;
      auto p = it->second.Properties.find(key);
      if (p != it->second.Properties.end()) return p->second;
      className = it->second.Parent;
    }
    return nullptr;
  }

  TCustomForm& FForm;
  TParser FParser;
  std::vector<detail::TFieldBinder> FFields;
  // Names of the fields already filled, in capitals. It is used as a set; the value is true for
  // each entry.
  std::map<std::string, bool> FBound;
};

} // namespace

// --- TLayoutValue

void TLayoutValue::Invalid() const {
  // Gives no context of its own; ReadBody adds the instance, property and line.
  throw EReadError("Invalid property value");
}

bool TLayoutValue::IsIdent(const char* Name) const {
  return Kind == vaIdent && SameText(Text, Name);
}

int TLayoutValue::AsInteger() const {
  // The range is tested before the cast, which would otherwise drop the high bits.
  if (Kind != vaInteger || Integer < INT32_MIN || Integer > INT32_MAX) Invalid();
  return static_cast<int>(Integer);
}

const std::string& TLayoutValue::AsString() const {
  // Strings need their quotes: Caption = Hello arrives as an identifier and is refused.
  if (Kind != vaString) Invalid();
  return Text;
}

bool TLayoutValue::AsBoolean() const {
  return AsEnum<bool>({{"True", true}, {"False", false}});
}

TColor TLayoutValue::AsColor() const {
  if (Kind == vaInteger) {
    // Colour values are 32 bits, written as they are stored ($FF000000 and up for system
    // colours).
    if (Integer < INT32_MIN || Integer > UINT32_MAX) Invalid();
    // Goes through 32 unsigned bits, so -1 and $FFFFFFFF give the same colour.
    return static_cast<TColor>(static_cast<uint32_t>(Integer));
  }
  for (const auto& [name, color] : kColors)
    if (IsIdent(name)) return color;
  Invalid();
}

unsigned TLayoutValue::AsSet(std::initializer_list<std::pair<const char*, unsigned>> Names) const {
  if (Kind != vaSet) Invalid();
  unsigned bits = 0;
  for (const std::string& item : Items) {
    bool found = false;
    for (const auto& [name, bit] : Names)
      if (SameText(item, name)) {
        bits |= bit;
        found = true;
      }
    // One unknown name rejects the whole set.
    if (!found) Invalid();
  }
  return bits;
}

// --- Registration and reading

void RegisterComponentClass(const std::string& ClassName, const std::string& ParentClass,
                            TComponentFactory Factory, TPropertyTable Properties) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // Registering a name again replaces the earlier entry. The parent may be registered later, as
  // long as that happens before a layout needs it.
  r.Classes[UpperCase(ClassName)] = {ParentClass, std::move(Factory),
                                     UpperKeys(std::move(Properties))};
}

void detail::RegisterFormFields(const std::string& FormClass, std::vector<TFieldBinder> Fields) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  // Replaces any earlier list for the same form class; lists are not merged.
  r.Fields[UpperCase(FormClass)] = std::move(Fields);
}

void ReadFormLayout(TCustomForm& Form, std::string_view Text) {
  // Fonts that a layout names are looked up with the program's own faces in place.
  UseProcessFonts();
  // The reader lives for this statement only, so Text need not outlast the call.
  TLayoutReader(Form, Text).Read();
}

bool InitInheritedComponent(TCustomForm& Form) {
  const std::string_view* text = FindResource(UpperCase(Form.ClassName()));
  // False means that no layout is stored under the class's name in capitals, and the form is
  // untouched. Errors in a layout that does exist are raised, not returned.
  if (!text) return false;
  ReadFormLayout(Form, *text);
  return true;
}

} // namespace vcl
