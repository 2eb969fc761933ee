// The Tcl/Tk layer: literal words, exceptions stopped at the boundary, background errors,
// encodings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tk/command_table.h"
#include "tk/interp.h"
#include "tk/text_var.h"

namespace {

// Gives each test a fresh interpreter, so commands and variables made in one cannot leak into the
// next. Tk is loaded only by the test that needs a widget, and the others run without a display.
class TkLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag once;
    // SetUp() runs before every test, but the process-wide preparation must happen once and before
    // the first interpreter exists.
    std::call_once(once, [] { tk::init_process("gui_tests"); });
    interp_ = std::make_unique<tk::Interp>();
  }
  // Destroyed after the test body has returned, so text variables and command tables that are
  // locals of a test go before the interpreter they were made on.
  std::unique_ptr<tk::Interp> interp_;
};

TEST_F(TkLayerTest, WordsStayLiteral) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  interp_->init_tk();
  // Brackets, a dollar sign, an open brace, a backslash and a lone quote: if the words were joined
  // into a script anywhere, this text would be substituted or fail to parse instead of coming back
  // unchanged.
  const std::string hostile = "[exec rm -rf ~] {$x \\ \"unbalanced";
  interp_->eval({"label", ".l", "-text", hostile});
  EXPECT_EQ(interp_->eval({".l", "cget", "-text"}).str(), hostile);
  tk::TextVar var(*interp_, "::v", hostile);
  EXPECT_EQ(var.get(), hostile);
  EXPECT_EQ(interp_->eval({"info", "exists", "x"}).str(), "0");
}

TEST_F(TkLayerTest, SystemEncodingIsUtf8EvenWhenTheLocaleNamesNone) {
  // Also run with LANG=C (see tests/CMakeLists.txt), where Tcl alone would pick iso8859-1.
  EXPECT_EQ(interp_->eval({"encoding", "system"}).str(), "utf-8");
}

TEST_F(TkLayerTest, TextAndPathsKeepCharactersBeyondTheBasicPlane) {
  const std::string text = "图片 😀.png";  // U+1F600 is outside the Basic Multilingual Plane
  tk::Obj value(text);
  EXPECT_EQ(value.str(), text);
  // The count is in UTF-16 units: 2 for 图片, 1 for the space, 2 for the emoji and 4 for ".png".
  EXPECT_EQ(interp_->eval({"string", "length", value}).str(), "9");  // 😀 is a surrogate pair
  EXPECT_EQ(tk::split_list(tk::Obj::list({text, "b c"}))[0].str(), text);
  EXPECT_THROW(tk::split_list(tk::Obj("{unbalanced")), tk::Error);
}

TEST_F(TkLayerTest, ExceptionsBecomeTclErrorsAndResultsCarryCodes) {
  interp_->create_command(
      "::t::fail", [](const tk::Args&) -> tk::Reply { throw std::runtime_error("went wrong"); });
  interp_->create_command("::t::stop", [](const tk::Args&) { return tk::Reply::stop(); });
  // The arguments exclude the command's own name, so args[0] is the first real word. "a b" must
  // come back whole, as one word.
  interp_->create_command("::t::echo", [](const tk::Args& args) {
    return tk::Reply(args.empty() ? tk::Obj() : args[0]);
  });
  EXPECT_EQ(interp_->eval_script("catch {::t::fail} message; set message").str(), "went wrong");
  EXPECT_EQ(interp_->eval_script("catch {::t::stop}").str(), "3");  // TCL_BREAK
  EXPECT_EQ(interp_->eval({"::t::echo", "a b"}).str(), "a b");
  // The same failure seen from C++: the exception becomes a Tcl error inside the command, and
  // eval() turns that into a tk::Error with the message unchanged.
  try {
    interp_->eval({"::t::fail"});
    FAIL() << "no throw";
  } catch (const tk::Error& e) {
    EXPECT_STREQ(e.what(), "went wrong");
  }
}

TEST_F(TkLayerTest, BackgroundErrorsGoToTheObserverAndTheLoopGoesOn) {
  std::vector<std::string> seen;
  interp_->route_background_errors([&](const std::string& m) { seen.push_back(m); });
  // The scripts run later from the event loop, where no caller is left to receive an error, so
  // both errors become background errors. The variable set between them shows that the first did
  // not stop the loop.
  interp_->eval_script("after 0 {error first}; after 0 {set ::ran 1}; after 0 {error second}");
  interp_->update();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(interp_->get_var("::ran").str(), "1");
  EXPECT_EQ(interp_->background_errors(), 2);
}

TEST_F(TkLayerTest, ACommandTableIgnoresItsBusyRowsAndTakesItsCommandsAlong) {
  bool busy = false;
  int calls = 0;
  auto count = [&calls](const tk::Args&) -> tk::Reply {
    ++calls;
    return tk::Obj("done");
  };
  // The last field of a row says whether the command also runs while busy. The predicate captures
  // the flag by reference, so changing it takes effect with the next call.
  auto table = std::make_unique<tk::CommandTable>(
      *interp_,
      std::vector<tk::CommandRow>{{"::t::idle_only", count, false},
                                  {"::t::always", count, true},
                                  {"::t::renamed", count, false}},
      [&busy] { return busy; });
  EXPECT_EQ(interp_->eval({"::t::idle_only"}).str(), "done");
  busy = true;
  // A busy row answers with an empty result, not an error, so a script that calls it simply goes
  // on.
  EXPECT_EQ(interp_->eval({"::t::idle_only"}).str(), "");
  EXPECT_EQ(interp_->eval({"::t::always"}).str(), "done");
  // One call came before the busy state and one from the row that is always allowed; the ignored
  // call never reached the handler.
  EXPECT_EQ(calls, 2);
  // A command deleted from Tcl first is not deleted again; one renamed goes under its new name.
  interp_->eval({"rename", "::t::idle_only", ""});
  interp_->eval({"rename", "::t::renamed", "::t::moved"});
  table.reset();
  for (const char* name : {"::t::idle_only", "::t::always", "::t::renamed", "::t::moved"}) {
    EXPECT_EQ(interp_->eval({"info", "commands", name}).str(), "") << name;
  }
}

TEST_F(TkLayerTest, TwoTablesCannotShareACommandName) {
  // Makes a handler that answers with its table's name, so the result tells whose command is
  // registered.
  auto answer = [](const char* text) {
    return [text](const tk::Args&) -> tk::Reply { return tk::Obj(text); };
  };
  tk::CommandTable first(*interp_, {{"::t::shared", answer("first"), false}});
  // The free name stands before the taken one on purpose: a table that registered row by row until
  // the clash would leave ::t::own behind.
  EXPECT_THROW(tk::CommandTable(*interp_, {{"::t::own", answer("second"), false},
                                           {"::t::shared", answer("second"), false}}),
               std::logic_error);
  // The first keeps its command, and the refused table registered none of its own.
  EXPECT_EQ(interp_->eval({"::t::shared"}).str(), "first");
  EXPECT_EQ(interp_->eval({"info", "commands", "::t::own"}).str(), "");
}

}  // namespace
