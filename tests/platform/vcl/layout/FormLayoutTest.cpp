// Form layouts: the reader creates a form's components from its text in order, with their
// properties, parents and fields; a layout built in under the form's class name is read as the
// form is created; and every kind of bad text ends in EReadError with a message that says what.
#include <gtest/gtest.h>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormLayout.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/StdCtrls.h"

#include <memory>
#include <string>

namespace {

class TLayoutProbe : public vcl::TForm {
public:
  explicit TLayoutProbe(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}
  vcl::TLabel* Title = nullptr;
  vcl::TPanel* Box = nullptr;
  vcl::TLabel* Inner = nullptr;
};

// A form class with no fields and no built-in layout.
class TPlainProbe : public vcl::TForm {
public:
  explicit TPlainProbe(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {}
};

const bool Registered = [] {
  vcl::RegisterFormFields<TLayoutProbe>("TLayoutProbe", {{"Title", &TLayoutProbe::Title},
                                                         {"Box", &TLayoutProbe::Box},
                                                         {"Inner", &TLayoutProbe::Inner}});
  return true;
}();

// The layout of TLayoutProbe, built into this test from TLAYOUTPROBE.txt: every kind of value,
// a comment, and a panel holding a label.
std::string GoodLayout() {
  const std::string_view* text = vcl::FindResource("TLAYOUTPROBE");
  return text ? std::string(*text) : std::string();
}

class FormLayoutTest : public ::testing::Test {
protected:
  // A form with no window yet, as the reader meets it at creation.
  std::unique_ptr<TLayoutProbe> Form = std::make_unique<TLayoutProbe>(nullptr);
};

} // namespace

TEST_F(FormLayoutTest, ReadsTheFormItsComponentsInOrderAndTheirFields) {
  (void)Registered;
  vcl::ReadFormLayout(*Form, GoodLayout());
  EXPECT_EQ(Form->Name, "Probe");
  EXPECT_EQ(Form->Left(), 5);
  EXPECT_EQ(Form->Top(), -7);
  EXPECT_EQ(Form->ClientWidth(), 300);
  EXPECT_EQ(Form->ClientHeight(), 200);
  EXPECT_EQ(Form->Caption(), "It's a AB");
  EXPECT_EQ(Form->BorderStyle(), vcl::bsNone);
  EXPECT_EQ(Form->Position, vcl::poScreenCenter);
  EXPECT_EQ(Form->TransparentColorValue, vcl::clLime);
  EXPECT_FALSE(Form->TransparentColor);

  // Owned by the form in the order of the text; parented by the object that holds them.
  ASSERT_EQ(Form->ComponentCount(), 3);
  EXPECT_EQ(Form->Components(0), Form->Title);
  EXPECT_EQ(Form->Components(1), Form->Box);
  EXPECT_EQ(Form->Components(2), Form->Inner);
  ASSERT_EQ(Form->ControlCount(), 2);
  EXPECT_EQ(Form->Controls(0), Form->Title);
  EXPECT_EQ(Form->Controls(1), Form->Box);
  EXPECT_EQ(Form->Inner->Parent(), Form->Box);

  EXPECT_EQ(Form->Title->Name, "Title");
  EXPECT_EQ(Form->Title->Left(), 4);
  EXPECT_EQ(Form->Title->Top(), 6);
  EXPECT_EQ(Form->Title->Caption(), "Hello");
  EXPECT_EQ(Form->Title->Font().Name, "Tahoma");
  EXPECT_EQ(Form->Title->Font().Height, -11);
  EXPECT_EQ(Form->Title->Font().Style, unsigned(vcl::fsBold | vcl::fsItalic));
  EXPECT_EQ(Form->Title->Font().Color, 0x00B39D85);
  EXPECT_TRUE(Form->Title->Transparent());
  // Sized to its text once the font and caption are in.
  EXPECT_GT(Form->Title->Width(), 10);

  EXPECT_EQ(Form->Box->Width(), 100);
  EXPECT_EQ(Form->Box->Height(), 50);
  EXPECT_FALSE(Form->Box->Visible());
  EXPECT_EQ(Form->Box->BevelOuter(), vcl::bvLowered);
  EXPECT_EQ(Form->Box->Color(), vcl::clBtnFace);
  EXPECT_FALSE(Form->Inner->Enabled());
}

TEST_F(FormLayoutTest, BadTextRaisesWithWhatIsWrong) {
  auto withChild = [](const std::string& child) {
    return "object Probe: TLayoutProbe\n  object Title: TLabel\n  end\n  object Box: TPanel\n"
           "  end\n  object Inner: TLabel\n  end\n" +
           child + "end\n";
  };
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"object Probe: TLayoutProbe\n  Colour = 5\nend\n",
       "Probe.Colour: Property does not exist (line 2)"},
      {withChild("  object X: TNoSuchThing\n  end\n"), "Class TNoSuchThing not found (line 8)"},
      {"object Probe: TLayoutProbe\n  Left = 'x'\nend\n", "Probe.Left: Invalid property value"},
      {"object Probe: TLayoutProbe\n  Left = 99999999999\nend\n", "Invalid property value"},
      {"object Probe: TLayoutProbe\n  BorderStyle = bsWeird\nend\n", "Invalid property value"},
      {"object Probe: TLayoutProbe\n  Visible = 1\nend\n", "Invalid property value"},
      {withChild("  object Y: TLabel\n    Font.Style = [fsBold, fsHuge]\n  end\n"),
       "Y.Font.Style: Invalid property value"},
      {"object Probe: TLayoutProbe\n  Left = 1\n", "'end' expected on line 3"},
      {"object Probe: TOtherForm\nend\n", "describes TOtherForm, not TLayoutProbe"},
      {"object Probe: TLayoutProbe\n  object Title: TPanel\n  end\nend\n",
       "Field TLayoutProbe.Title cannot hold a TPanel"},
      {"object Probe: TLayoutProbe\n  object Title: TLabel\n  end\nend\n",
       "Field TLayoutProbe.Box has no component"},
      {withChild("") + "end\n", "Text after the form's end"},
      {"object Probe: TLayoutProbe\n  Caption = 'open\nend\n", "Unterminated string on line 2"},
      {"object Probe: TLayoutProbe\n  Caption = #300\nend\n", "Invalid character code"},
      {"object Probe: TLayoutProbe\n  Left 5\nend\n", "'=' expected on line 2"},
      {"Probe: TLayoutProbe\nend\n", "'object' expected on line 1"},
      {"object Probe: TLayoutProbe\n  Left = @\nend\n", "Invalid character '@' on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto form = std::make_unique<TLayoutProbe>(nullptr);
    try {
      vcl::ReadFormLayout(*form, c.text);
      ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}

TEST(FormLayoutCreation, ABuiltInLayoutIsReadAsTheFormIsCreated) {
  vcl::Application->Initialize();
  // Built into this test under TLAYOUTPROBE.
  auto* form = vcl::Application->CreateForm<TLayoutProbe>();
  EXPECT_EQ(form->Name, "Probe");
  ASSERT_NE(form->Title, nullptr);
  EXPECT_EQ(form->Title->Caption(), "Hello");
  ASSERT_NE(form->Inner, nullptr);
  EXPECT_EQ(form->Inner->Parent(), form->Box);
  // A form class with no layout of its own is created as before.
  auto* plain = vcl::Application->CreateForm<TPlainProbe>();
  EXPECT_FALSE(vcl::InitInheritedComponent(*plain));
  EXPECT_EQ(plain->ComponentCount(), 0);
  vcl::Free(plain);
  vcl::Free(form);
}
