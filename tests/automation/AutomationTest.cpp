/*
 * Unit tests for the automation layer: calls by name on a Dispatch object through a per-class
 * member table, objects created by program id through a class registry whose scoped registrations
 * stack, events whose handler list may change during a raise, resource lookup, Windows-1252 and
 * UTF-16 conversions checked against simple reference loops, a case-insensitive search,
 * control-character escaping and the server registry file. Errors are checked by their Basic error
 * number, and some also by their message, through the EXPECT_COM_ERROR macros. The only state the
 * tests share is the class registry reached through createObject, and each scoped registration
 * puts back what it shadowed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/ClassRegistry.h"
#include "automation/Codepage.h"
#include "automation/Dispatch.h"
#include "automation/Event.h"
#include "automation/Resources.h"
#include "automation/ServerRegistry.h"
#include "automation/Text.h"
#include "automation/Utf16.h"
#include "support/ComErrorAssert.h"
#include "support/ScopedEnv.h"

using namespace automation;

namespace {

// Has one property and one method exposed through a MemberTable, so invoke resolves members the
// way the dispatch layer does for its own classes.
class Greeter : public Dispatch {
 public:
  std::string typeName() const override { return "Greeter"; }
  Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args) override {
    // Built once, on the first call, as a function-local static and then shared by every Greeter;
    // the handlers receive the instance as an argument, so the table holds no per-object state.
    static const MemberTable<Greeter> table = [] {
      MemberTable<Greeter> t;
      t.property("Greeting", [](Greeter& g, std::span<Variant>) { return Variant(g.greeting); });
      // Rename writes new text into its own argument, which lets the test see that the span
      // reaches the caller's vector.
      t.method("Rename", [](Greeter& g, std::span<Variant> a) {
        // Called with no argument, this raises 450, as MissingMemberRaises438 checks.
        requireArgumentCount(a, 1);
        g.greeting = a[0].toString();
        a[0] = Variant("renamed");  // by reference
        return Variant::boolean(true);
      });
      return t;
    }();
    // The name and the call kind together pick the entry, so a property name called as a method
    // matches nothing and raises 438.
    return table.invoke(*this, name, kind, args);
  }
  // The text Greeting returns until Rename replaces it.
  std::string greeting = "Hallo";
};

// GREETING and rename resolve to Greeting and Rename, so lookup ignores case for both properties
// and methods.
TEST(DispatchTest, CallsByNameIgnoringCaseAndPassesByReference) {
  Greeter g;
  EXPECT_EQ(getProperty(g, "GREETING").toString(), "Hallo");
  std::vector<Variant> args{Variant("Moin")};
  EXPECT_TRUE(callByName(g, "rename", CallKind::Method, args).toBool());
  EXPECT_EQ(g.greeting, "Moin");
  // The handler overwrote args[0], and the caller's vector shows that write.
  EXPECT_EQ(args[0].toString(), "renamed");
}

TEST(DispatchTest, MissingMemberRaises438) {
  Greeter g;
  EXPECT_COM_ERROR(getProperty(g, "Farewell"), 438, "",
                   "Objekt unterst\u00FCtzt diese Eigenschaft oder Methode nicht");
  // A property is not a method of the same name.
  EXPECT_COM_ERROR_NUMBER(callMethod(g, "Greeting"), 438);
  // Rename exists but needs one argument, so calling it with none is a wrong argument count (450),
  // not a missing member (438).
  EXPECT_COM_ERROR_NUMBER(callMethod(g, "Rename"), 450);
}

TEST(ClassRegistryTest, CreatesByProgramIdIgnoringCase) {
  // Registers the factory for this test's scope only; the lookups below use the id in other cases.
  ScopedClassRegistration reg("Test.Greeter", [] { return std::make_shared<Greeter>(); });
  auto object = createObject("test.GREETER");
  EXPECT_EQ(object->typeName(), "Greeter");
  EXPECT_TRUE(createObjectAs<Greeter>("Test.Greeter"));
  // The object exists but is not a Connection, so the typed creation raises type mismatch 13
  // rather than returning null.
  EXPECT_COM_ERROR_NUMBER(createObjectAs<Connection>("Test.Greeter"), 13);
}

TEST(ClassRegistryTest, UnknownProgramIdRaises429) {
  // Points the server registry at a file that does not exist, so no entry on disk can supply the
  // id and only the class registry is asked.
  testsupport::ScopedEnv noServers("QEV_SERVER_REGISTRY", "/nonexistent/servers.reg");
  EXPECT_COM_ERROR(createObject("No.SuchClass"), 429, "", "Objekterstellung durch ActiveX-Komponente nicht m\u00F6glich");
}

TEST(ClassRegistryTest, ScopedRegistrationRestoresThePreviousFactory) {
  ScopedClassRegistration outer("Test.Layered", [] { return std::make_shared<Greeter>(); });
  {
    // Shadows the outer factory for the same id; when it leaves scope the outer factory is used
    // again, so registrations nest like a stack.
    ScopedClassRegistration inner("Test.Layered", [] {
      auto g = std::make_shared<Greeter>();
      g->greeting = "inner";
      return g;
    });
    EXPECT_EQ(createObjectAs<Greeter>("Test.Layered")->greeting, "inner");
  }
  EXPECT_EQ(createObjectAs<Greeter>("Test.Layered")->greeting, "Hallo");
}

TEST(EventTest, RaisesInOrderAndStopsAfterDisconnect) {
  Event<int> event;
  std::vector<std::string> seen;
  // The returned Connection holds the subscription, and destroying it disconnects the handler.
  auto first = event.connect([&](int v) { seen.push_back("first " + std::to_string(v)); });
  {
    auto second = event.connect([&](int v) { seen.push_back("second " + std::to_string(v)); });
    event.raise(1);
  }
  event.raise(2);
  // Handlers run in the order they were connected; after second's Connection is destroyed,
  // raise(2) calls only first.
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "second 1", "first 2"}));
}

// A handler that disconnects itself, one that connects another and one that
// disconnects a later one: each change holds from the next raise, and a
// handler dropped while the raise runs is still whole when it is called.
TEST(EventTest, ChangesDuringARaiseTakeEffectFromTheNext) {
  Event<int> event;
  std::vector<std::string> seen;
  Connection self, added, later;
  // self disconnects itself on its first call, so it shows up in raise 1 only.
  self = event.connect([&](int v) {
    seen.push_back("self " + std::to_string(v));
    self.reset();
  });
  auto adder = event.connect([&](int v) {
    seen.push_back("adder " + std::to_string(v));
    // added is connected during raise 1 but is first called in raise 2.
    if (!added.connected())
      added = event.connect([&](int w) { seen.push_back("added " + std::to_string(w)); });
    // later is reset during raise 1 before its turn, yet "later 1" is still recorded.
    later.reset();
  });
  // The captured std::string gives the closure heap data that must still be valid when raise 1
  // calls it after adder has reset later.
  later = event.connect([&, text = std::string("later ")](int v) { seen.push_back(text + std::to_string(v)); });
  event.raise(1);
  event.raise(2);
  // Raise 1 calls self, adder (which connects added and resets later) and then later; raise 2
  // calls adder and added, since self and later are gone.
  EXPECT_EQ(seen, (std::vector<std::string>{"self 1", "adder 1", "later 1", "adder 2", "added 2"}));
  EXPECT_EQ(event.handlerCount(), 2u);
}

TEST(EventTest, ConnectionOutlivingTheEventIsHarmless) {
  Connection c;
  {
    Event<> event;
    // The Connection outlives its Event, and the reset that follows must not touch the destroyed
    // event.
    c = event.connect([] {});
  }
  c.reset();
  SUCCEED();
}

TEST(ResourcesTest, LookupIgnoresCaseAndMissingRaises326) {
  ResourceTable table;
  // The data holds an embedded NUL, so the resource keeps all three bytes instead of stopping at
  // the zero.
  table.add("CUSTOM", "DBU260201", std::string("A\0B", 3));
  // Both the type and the name match regardless of case.
  EXPECT_EQ(loadResource(table, "custom", "dbu260201"), std::string_view("A\0B", 3));
  EXPECT_COM_ERROR(loadResource(table, "CUSTOM", "DBU260207"), 326, "",
                   "Ressource mit diesem Bezeichner wurde nicht gefunden");
}

TEST(CodepageTest, MapsTheHighBytesOfWindows1252) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  // Each byte must convert to its UTF-8 and back again; 0x81 and 0x9D map to the C1 code points of
  // the same value, so they round-trip as well.
  const Case cases[] = {
      {0x80, "\u20AC"}, {0x84, "\u201E"}, {0x8A, "\u0160"}, {0x93, "\u201C"}, {0x96, "\u2013"},
      {0x9F, "\u0178"}, {0x81, "\u0081"}, {0x9D, "\u009D"}, {0xE4, "\u00E4"}, {0xF6, "\u00F6"},
      {0xFC, "\u00FC"}, {0xDF, "\u00DF"}, {0xC4, "\u00C4"}, {0xA0, "\u00A0"},
  };
  for (const auto& c : cases) {
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(cp1252ToUtf8(byte), c.utf8) << int(c.byte);
    EXPECT_EQ(utf8ToCp1252(c.utf8), byte) << int(c.byte);
  }
  EXPECT_EQ(cp1252ToUtf8("Kontoums\xE4tze"), "Kontoums\u00E4tze");
}

TEST(CodepageTest, RunsOfAsciiAroundHighBytesAtEveryOffset) {
  // The converter copies ASCII eight bytes at a time: a high byte at any
  // offset of a word, and at the text's edges, must still be found.
  for (std::size_t length = 0; length <= 19; ++length) {
    // One 0xE4 byte among 'a's at every position of every length up to 19, which covers two whole
    // eight-byte words and a short tail; for length 10 at 8 the result is eight 'a', then U+00E4,
    // then one 'a'.
    for (std::size_t at = 0; at < length; ++at) {
      std::string bytes(length, 'a');
      bytes[at] = '\xE4';
      std::string expected(at, 'a');
      expected += "\u00E4";
      expected += std::string(length - at - 1, 'a');
      EXPECT_EQ(cp1252ToUtf8(bytes), expected) << length << " " << at;
    }
    // An ASCII-only string of each length, empty included, comes back unchanged.
    EXPECT_EQ(cp1252ToUtf8(std::string(length, 'z')), std::string(length, 'z'));
  }
  // High bytes at the very start and end, with a ten-byte ASCII run between them.
  EXPECT_EQ(cp1252ToUtf8("\x80\x80" "abcdefghij\x80"), "\u20AC\u20AC" "abcdefghij\u20AC");
}

TEST(CodepageTest, UnmappableCharactersRaise5) {
  // A character with no Windows-1252 byte raises 5.
  EXPECT_COM_ERROR_NUMBER(utf8ToCp1252("\u4E2D"), 5);
  // A lead byte cut off from its continuation also raises 5 instead of being replaced.
  EXPECT_COM_ERROR_NUMBER(utf8ToCp1252("\xC3"), 5);
}

TEST(ServerRegistryTest, PutFindRemoveExactlyOneEntry) {
  auto file = std::filesystem::temp_directory_path() / "dbu-registry-test" / "servers.reg";
  // Deleting a file left by an earlier run makes the registry start empty.
  std::filesystem::remove(file);
  ServerRegistry registry(file);
  ServerEntry a{"A.One", "{1}", "/lib/a.so", "A", "help a"};
  ServerEntry b{"B.Two", "{2}", "/lib/b.so", "B", "help b"};
  registry.put(a);
  registry.put(b);
  a.library = "/lib/a2.so";
  // A put with a program id already present replaces that entry instead of adding a second one.
  registry.put(a);
  // find ignores case and returns the replaced entry with the new library.
  EXPECT_EQ(registry.find("a.one"), a);
  EXPECT_TRUE(registry.remove("A.ONE"));
  EXPECT_FALSE(registry.find("A.One"));
  EXPECT_EQ(registry.find("B.Two"), b);
  // Removing the same id a second time reports false.
  EXPECT_FALSE(registry.remove("A.One"));
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace

TEST(TextTest, CaseInsensitiveFindAgreesWithAPlainSearch) {
  struct Case {
    std::string text, needle;
    std::size_t from;
    std::size_t expected;
  };
  // Not found is reported as npos, as with std::string_view::find.
  const std::size_t npos = std::string_view::npos;
  // "aaab" gives 1 because a partial match at 0 fails on its third character and the search must
  // go on from 1; for the ß text, ß takes bytes 4 and 5, so "STRASSE" starts at byte 8 and ß is
  // not folded to "ss"; an empty needle is found at from equal to the size but not one past it.
  const Case cases[] = {
      {"update statistics dbo.t", "UPDATE STATISTICS", 0, 0},
      {"x\r\nUpdate Statistics t", "UPDATE STATISTICS", 0, 3},
      {"UPDATE STATISTIC", "UPDATE STATISTICS", 0, npos},
      {"uUPDATE", "update", 0, 1},
      {"abcABC", "abc", 1, 3},
      {"abc", "abc", 3, npos},
      {"abc", "", 3, 3},
      {"abc", "", 4, npos},
      {"a-b-c", "-C", 0, 3},
      {"Stra\u00DFe STRASSE", "strasse", 0, 8},
      {"aaab", "aab", 0, 1},
      // Candidates in both cases, taken in text order.
      {"kKkKkey", "KEY", 0, 4},
      {"KkKkKEy", "key", 1, 4},
      {"kkkkkkkkkeY", "KEY", 0, 8},
      {"kkkkkkkkkk", "KEY", 0, npos},
  };
  for (const auto& c : cases) EXPECT_EQ(ifind(c.text, c.needle, c.from), c.expected) << c.text << " / " << c.needle;
}

// The conversions go several units a step through ASCII: every kind of
// sequence, well-formed or not, at every offset around such a step, against
// a conversion one character at a time.
TEST(TextTest, Utf16ConversionsAgreeWithOneCharacterAtATimeAtEveryOffset) {
  // Reference decoder: utf8SequenceLength gives a sequence's length, or 0 for a byte that starts
  // no valid sequence, which becomes U+FFFD and moves on by one byte.
  const auto oneAtATime16 = [](std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = utf8SequenceLength(text, i);
      char32_t cp = 0xFFFD;
      if (length == 1) cp = static_cast<unsigned char>(text[i]);
      if (length > 1) {
        // Payload bits of the lead byte: 0x7F >> length is 0x1F for length 2, 0x0F for length 3
        // and 0x07 for length 4.
        cp = static_cast<unsigned char>(text[i]) & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
      // Above U+FFFF a pair is written; for U+1F600, 0x1F600 - 0x10000 = 0xF600 gives high 0xD800
      // + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
      if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
      i += length == 0 ? 1 : length;
    }
    return out;
  };
  // Reference encoder: a high surrogate followed by a low one makes one code point, and any other
  // surrogate unit becomes U+FFFD.
  const auto oneAtATime8 = [](std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      else if (cp >= 0xD800 && cp < 0xE000)
        cp = 0xFFFD;
      appendUtf8(out, cp);
    }
    return out;
  };
  const std::string pieces[] = {
      "\u00E4", "\u20AC", "\U0001F600", "\x7F", std::string(1, '\0'),
      "\xC3",          // a lead byte without its continuation
      "\x80",          // a stray continuation byte
      "\xE2\x82",      // a cut three-byte sequence
      "\xED\xA0\x80",  // a surrogate written as UTF-8
      "\xC0\xAF",      // an overlong form
      "\xF4\x90\x80\x80",  // above U+10FFFF
  };
  // Includes a lone high and a lone low surrogate along with BMP, astral, ASCII and NUL units.
  const std::u16string units[] = {u"\u00E4", u"\u20AC", u"\U0001F600", std::u16string(1, 0xD800),
                                  std::u16string(1, 0xDC00), u"\x7F", std::u16string(1, 0x80),
                                  std::u16string(1, 0)};
  std::u16string reused16;
  // Starts with content, to check that the converter overwrites its output rather than appending
  // to it.
  std::string reused8 = "left over from before";
  // Runs of 0 to 33 'a's, and 'b' runs near 8 and 16 in length, put each piece at every offset
  // inside and across the converter's multi-unit steps.
  for (std::size_t before = 0; before <= 33; ++before)
    for (std::size_t after : {0, 1, 7, 9, 15, 17}) {
      for (const auto& piece : pieces) {
        const std::string text = std::string(before, 'a') + piece + std::string(after, 'b') + piece;
        EXPECT_EQ(toUtf16(text), oneAtATime16(text)) << before << " " << after;
        toUtf16(text, reused16);
        EXPECT_EQ(reused16, oneAtATime16(text));
      }
      for (const auto& unit : units) {
        const std::u16string text = std::u16string(before, u'a') + unit + std::u16string(after, u'b') + unit;
        EXPECT_EQ(fromUtf16(text), oneAtATime8(text)) << before << " " << after;
        fromUtf16(text, reused8);
        EXPECT_EQ(reused8, oneAtATime8(text));
        // The reference UTF-8 must survive a round trip through UTF-16 unchanged.
        EXPECT_EQ(fromUtf16(toUtf16(oneAtATime8(text))), oneAtATime8(text));
      }
    }
  EXPECT_EQ(toUtf16(""), u"");
  EXPECT_EQ(fromUtf16(u""), "");
}

// out is the default result; keepingLines passes true, which keeps LF and CRLF as a line break but
// still escapes a lone CR; tab and U+00A0 stay as they are, the UTF-8 C1 controls U+009B and
// U+0085 are escaped, and invalid bytes show as \xNN.
TEST(Text, EscapeControlsShowsEveryControlCharacterButTabAndKeepsTheRest) {
  struct Case {
    std::string in, out, keepingLines;
  } cases[] = {
      {"plain äöü €", "plain äöü €", "plain äöü €"},
      {"a\tb", "a\tb", "a\tb"},
      {"\x1b]52;c;SGVsbG8=\x07", "\\u001B]52;c;SGVsbG8=\\u0007", "\\u001B]52;c;SGVsbG8=\\u0007"},
      {"x\x1b[8m\x7f", "x\\u001B[8m\\u007F", "x\\u001B[8m\\u007F"},
      {"\xc2\x9b" "2J \xc2\x85 \xc2\xa0", "\\u009B2J \\u0085 \xc2\xa0", "\\u009B2J \\u0085 \xc2\xa0"},
      {"a\r\nb\nc\rd", "a\\u000D\\u000Ab\\u000Ac\\u000Dd", "a\nb\nc\\u000Dd"},
      {"\x9b" "bad \xff", "\\x9Bbad \\xFF", "\\x9Bbad \\xFF"},
      {std::string("nul\0x", 5), "nul\\u0000x", "nul\\u0000x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation::escapeControls(c.in), c.out) << c.in;
    EXPECT_EQ(automation::escapeControls(c.in, true), c.keepingLines) << c.in;
  }
}
