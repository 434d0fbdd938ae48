/*
 * Pins the rules parse_xml reads by and the helpers that walk its tree. A document type is read
 * past, and bytes are taken as UTF-8 whatever the declaration says. Nesting and entity expansion
 * are bounded, HTML 4 entity names work without their DTD, and no file named by an external entity
 * reaches the tree; a failure carries the parser's own description. check_declared_entities holds
 * raw chapter bytes, UTF-8 or UTF-16, to the same expansion bounds, while node_text, leading_text
 * and the walkers read the tree by local name, whatever the prefix.
 */
#include <gtest/gtest.h>

#include "pubcore/xml.h"
#include "support/fixtures.h"

namespace {

using pubcore::parse_xml;

// An XHTML 1.0 Strict document type naming an external DTD; the tests expect the same tree and the
// same HTML entity names with or without it.
constexpr const char* kXhtmlDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";

// Gives the root's text, or "ERROR: " and the message on failure, so a failed parse shows in the
// compared value instead of stopping the test.
std::string root_text(const std::string& xml) {
    auto doc = parse_xml(xml);
    if (!doc) return "ERROR: " + doc.error();
    return pubcore::node_text(pubcore::xml_root(*doc));
}

TEST(XmlReadingRule, DoctypeIsReadPastWithoutChangingTheTree) {
    const std::string body = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Hi</p></body></html>";
    // No prolog, the XHTML public type, the HTML5 type and a SYSTEM type pointing at a local
    // address must each give the same tree.
    for (const std::string& prolog : {std::string(), std::string(kXhtmlDoctype),
                                      std::string("<!DOCTYPE html>"),
                                      std::string("<!DOCTYPE html SYSTEM \"http://127.0.0.1:9/none.dtd\">")}) {
        auto doc = parse_xml("<?xml version=\"1.0\"?>" + prolog + body);
        ASSERT_TRUE(doc.ok()) << prolog << ": " << doc.error();
        auto* root = pubcore::xml_root(*doc);
        EXPECT_EQ(pubcore::local_name(root), "html");
        EXPECT_EQ(pubcore::ns_uri(root), "http://www.w3.org/1999/xhtml");
        EXPECT_EQ(pubcore::node_text(root), "Hi");
        EXPECT_EQ(pubcore::child_elements(root).size(), 1u);
    }
}

TEST(XmlReadingRule, TextIsReadAsUtf8WhateverTheDeclarationSays) {
    // The bytes reach the parser already decoded; a stale declaration must not
    // turn "café" into mojibake.
    auto doc = pubcore::parse_xml("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><t>caf\xc3\xa9</t>");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(pubcore::node_text(pubcore::xml_root(*doc)), "caf\xc3\xa9");
}

TEST(XmlReadingRule, MalformedXmlFailsWithTheParsersDescription) {
    // The bad inputs are empty input, a mismatched end tag, an unclosed element, a repeated
    // attribute and two root elements.
    for (const char* bad : {"", "<a><b></a>", "<a>", "<a x='1' x='2'/>", "<a/><b/>"}) {
        auto doc = parse_xml(bad);
        ASSERT_FALSE(doc.ok()) << bad;
        EXPECT_FALSE(doc.error().empty());
    }
    EXPECT_NE(parse_xml("<a><b></a>").error().find("Opening and ending tag mismatch"), std::string::npos);
}

TEST(XmlReadingRule, NestingDepthIsBounded) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<d>";
    for (int i = 0; i < 100000; ++i) deep += "</d>";
    auto doc = parse_xml(deep);
    // 100,000 levels must fail with a message naming depth while 200 still parse, so the bound
    // lies between the two.
    ASSERT_FALSE(doc.ok());
    EXPECT_NE(doc.error().find("depth"), std::string::npos) << doc.error();

    std::string fine;
    for (int i = 0; i < 200; ++i) fine += "<d>";
    fine += "x";
    for (int i = 0; i < 200; ++i) fine += "</d>";
    EXPECT_EQ(root_text(fine), "x");
}

TEST(XmlReadingRule, EntitiesAndCharacterReferences) {
    struct Case {
        std::string xml, text;
    };
    // Cases cover the five predefined names and numeric references; HTML names with or without the
    // XHTML type; &copy; even when standalone is yes; and internal entities whose text holds
    // markup, where node_text still joins the inserted b element's text. A document's own nbsp
    // also wins over the HTML one.
    const Case cases[] = {
        {"<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;</a>", "<>&\"'AB"},
        // HTML 4 names that XHTML 1.0 books use without their DTD.
        {std::string(kXhtmlDoctype) + "<a>x&nbsp;y &eacute;&mdash;&hellip;</a>",
         "x\xC2\xA0y \xC3\xA9\xE2\x80\x94\xE2\x80\xA6"},
        {"<a>no&nbsp;doctype</a>", "no\xC2\xA0" "doctype"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><a>&copy;&copy;</a>", "\xC2\xA9\xC2\xA9"},
        // Internal-subset entities are expanded, also inside markup.
        {"<!DOCTYPE a [<!ENTITY me \"Moby\"><!ENTITY b \"<b>&me;</b>\">]><a>&me; Dick &b;</a>",
         "Moby Dick Moby"},
        // The document's own definition wins over the HTML one.
        {"<!DOCTYPE a [<!ENTITY nbsp \"[space]\">]><a>&nbsp;</a>", "[space]"},
        {"<!DOCTYPE a [<!ENTITY bogus \"ok\">]><a>&bogus;</a>", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(root_text(c.xml), c.text) << c.xml;

    // Attribute values are expanded the same way: nbsp to U+00A0 and &amp; to &.
    auto doc = parse_xml("<a title=\"x&nbsp;&amp;y\"/>");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(pubcore::attr(pubcore::xml_root(*doc), "title"), "x\xC2\xA0&y");
}

TEST(XmlReadingRule, UndefinedEntityOutsideTheHtmlSetIsAnError) {
    // A name outside the HTML set that is never declared fails in text, under the XHTML type and
    // in an attribute, and the message names it.
    for (const std::string& xml : {std::string("<a>x&bogus;y</a>"),
                                   std::string(kXhtmlDoctype) + "<a>x&bogus;y</a>",
                                   std::string("<a t=\"&bogus;\"/>")}) {
        auto doc = parse_xml(xml);
        ASSERT_FALSE(doc.ok()) << xml;
        EXPECT_NE(doc.error().find("bogus"), std::string::npos) << doc.error();
    }
}

TEST(XmlReadingRule, EntityExpansionIsBounded) {
    // l0 holds 30 characters, and each of l1 to l9 holds ten references to the one before, so &l9;
    // would expand to 10^9 × 30, about 3 × 10^10 characters.
    std::string lol = "<!DOCTYPE a [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        lol += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) lol += "&l" + std::to_string(i - 1) + ";";
        lol += "\">";
    }
    lol += "]><a>&l9;</a>";
    EXPECT_FALSE(parse_xml(lol).ok());
}

// The two shapes of entity expansion that hold a parser without bounds: a
// chain of entities of entities ("billion laughs"), and one large entity
// used many times.
std::string laughing_chapter() {
    // The chain comes from entity_chain_doctype, which must declare e9.
    return testsupport::entity_chain_doctype() +
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>&e9;</p></body></html>";
}

std::string heavy_chapter() {
    // A 100,000-character entity referenced 50,000 times: 150,000 bytes of references that would
    // expand to 5 × 10^9 characters.
    std::string doc = "<!DOCTYPE html [<!ENTITY b \"" + std::string(100000, 'x') +
                      "\">]><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>";
    for (int i = 0; i < 50000; ++i) doc += "&b;";
    return doc + "</p></body></html>";
}

// The same text in UTF-16, little- or big-endian, with a byte-order mark.
std::string utf16(const std::string& ascii, bool little) {
    // Starts with the byte-order mark and gives each input byte a zero byte before it (big-endian)
    // or after it (little-endian), which is right for ASCII only: "a" becomes FF FE 61 00 in
    // little-endian.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        if (!little) out.push_back('\0');
        out.push_back(c);
        if (little) out.push_back('\0');
    }
    return out;
}

TEST(DeclaredEntities, AreCheckedUnderTheReadingRulesBounds) {
    const std::string fine = "<!DOCTYPE html [<!ENTITY me \"Moby\">]><html><body><p>&me; &me;</p></body></html>";
    struct Case {
        std::string what, bytes;
        bool ok;
    };
    // The chain must be caught in UTF-16 of either byte order, and also with the mark stripped by
    // substr(2). The small entity passes in UTF-8 and UTF-16BE, and an image passes since it
    // declares nothing.
    const Case cases[] = {
        {"entities of entities", laughing_chapter(), false},
        {"one large entity used 50,000 times", heavy_chapter(), false},
        {"entities of entities in UTF-16LE", utf16(laughing_chapter(), true), false},
        {"entities of entities in UTF-16BE", utf16(laughing_chapter(), false), false},
        {"entities of entities in UTF-16LE without a mark", utf16(laughing_chapter(), true).substr(2), false},
        {"a small entity used twice", fine, true},
        {"the same in UTF-16BE", utf16(fine, false), true},
        // Without a declaration of its own, a document is not parsed here:
        // the web view's parser meets no entity it could expand.
        {"no declaration, not even well-formed", "<html><p>&nbsp;<b></html>", true},
        {"an image", std::string("\x89PNG\r\n\x1a\n") + std::string(64, '\0'), true},
    };
    for (const auto& c : cases) {
        auto checked = pubcore::check_declared_entities(c.bytes);
        EXPECT_EQ(checked.ok(), c.ok) << c.what << (checked.ok() ? "" : ": " + checked.error());
    }
}

TEST(XmlReadingRule, NoFileIsReadThroughAnExternalEntity) {
    testsupport::TempDir dir;
    auto secret = dir / "secret.txt";
    testsupport::write_file(secret, "TOPSECRET-CONTENT");
    const std::string url = "file://" + secret.string();
    // Each way an external entity can be named: a file URL, a bare path, a PUBLIC identifier, a
    // parameter entity, an external DTD subset, a reference in an attribute, and one inside
    // another entity's text.
    const std::string docs[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>[&x;]</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret.string() + "\">]><a>[&x;]</a>",
        "<!DOCTYPE a [<!ENTITY x PUBLIC \"-//x\" \"" + url + "\">]><a><b>&x;</b></a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a>y</a>",
        "<!DOCTYPE a SYSTEM \"" + url + "\"><a>y</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a t=\"&x;\">z</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\"><!ENTITY y \"[&x;]\">]><a>&y;</a>",
    };
    for (const auto& xml : docs) {
        auto doc = parse_xml(xml);
        if (!doc.ok()) continue;  // refusing the document is fine too
        EXPECT_EQ(pubcore::node_text(pubcore::xml_root(*doc)).find("TOPSECRET"), std::string::npos) << xml;
        EXPECT_EQ(pubcore::attr(pubcore::xml_root(*doc), "t").value_or("").find("TOPSECRET"), std::string::npos);
    }
    // The first document references a file entity in text; it must be refused outright with a
    // message naming external.
    auto referenced = parse_xml(docs[0]);
    ASSERT_FALSE(referenced.ok());
    EXPECT_NE(referenced.error().find("external"), std::string::npos) << referenced.error();
    // Declared but never referenced: the document reads normally.
    EXPECT_EQ(root_text("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>plain</a>"), "plain");
}

TEST(NodeText, JoinsAllTextBelowAndTrimsUnicodeSpace) {
    // node_text joins the text of every descendant, skipping the comment and the processing
    // instruction, then trims; leading_text keeps the first text untrimmed.
    auto doc = parse_xml("<h> Part <i>One</i><!-- note --><?pi data?>\n</h>");
    ASSERT_TRUE(doc.ok());
    auto* h = pubcore::xml_root(*doc);
    EXPECT_EQ(pubcore::node_text(h), "Part One");
    EXPECT_EQ(pubcore::leading_text(h), " Part ");

    // U+3000, U+00A0 and U+2028 are trimmed from the ends, while the double space inside stays.
    EXPECT_EQ(root_text("<a>\xE3\x80\x80\xC2\xA0 in  side\n\xE2\x80\xA8</a>"), "in  side");
    EXPECT_EQ(root_text("<a><b>deep<c>er</c></b> and <d/>on</a>"), "deeper and on");
    EXPECT_EQ(root_text("<a/>"), "");
    EXPECT_EQ(root_text("<a>\xE2\x80\x8B" "zero-width</a>"), "\xE2\x80\x8B" "zero-width");  // not white space
}

TEST(LeadingText, IsTheFirstChildsTextUntrimmed) {
    struct Case {
        std::string xml;
        std::optional<std::string> leading;
    };
    // There is no leading text when the first child is an element, a comment or a processing
    // instruction, or when there is no child. Text and CDATA join until the first element, and
    // entities come expanded.
    const Case cases[] = {
        {"<a>  x <b/>y</a>", "  x "},
        {"<a><b>x</b>y</a>", std::nullopt},
        {"<a><!-- c -->x</a>", std::nullopt},
        {"<a><?pi?>x</a>", std::nullopt},
        {"<a/>", std::nullopt},
        {"<a>one<![CDATA[ <two> ]]>three<b/>four</a>", "one <two> three"},
        {"<a><![CDATA[only]]></a>", "only"},
        {"<a>x&nbsp;y&amp;z<b/></a>", "x\xC2\xA0y&z"},
        {"<!DOCTYPE a [<!ENTITY e \"E\">]><a>x&e;y</a>", "xEy"},
    };
    for (const auto& c : cases) {
        auto doc = parse_xml(c.xml);
        ASSERT_TRUE(doc.ok()) << c.xml << ": " << doc.error();
        EXPECT_EQ(pubcore::leading_text(pubcore::xml_root(*doc)), c.leading) << c.xml;
    }
}

TEST(XmlWalkers, FindByLocalNameWhateverThePrefix) {
    auto doc = parse_xml(R"(<root xmlns="urn:a" xmlns:b="urn:b" xmlns:c="urn:c">
        <item b:href="first" c:href="second" href="third"/>
        <b:item href="x"/>
        <group><item id="nested"/></group>
        <epub:undeclared epub:type="chapter"/>
      </root>)");
    ASSERT_TRUE(doc.ok()) << doc.error();
    auto* root = pubcore::xml_root(*doc);
    // Only direct children count: item and b:item match by local name, but the item inside group
    // does not.
    auto items = pubcore::children_named(root, "item");
    ASSERT_EQ(items.size(), 2u);
    // Of b:href, c:href and href, the first in document order answers for "href".
    EXPECT_EQ(pubcore::attr(items[0], "href"), "first");
    EXPECT_EQ(pubcore::attr(items[0], "missing"), std::nullopt);
    EXPECT_EQ(pubcore::ns_uri(items[1]), "urn:b");
    EXPECT_EQ(pubcore::child_elements(root).size(), 4u);
    EXPECT_EQ(pubcore::first_child_named(root, "group"), pubcore::child_elements(root)[2]);

    auto* nested = pubcore::first_descendant(pubcore::first_child_named(root, "group"), "item");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(pubcore::attr(nested, "id"), "nested");
    EXPECT_EQ(pubcore::first_descendant(root, "item", "urn:b"), items[1]);
    EXPECT_EQ(pubcore::first_descendant(items[0], "item"), nullptr);  // never the node itself

    // The epub prefix is never declared, yet the document parses and its element and attribute are
    // found by local name.
    auto* undeclared = pubcore::child_elements(root)[3];
    EXPECT_EQ(pubcore::local_name(undeclared), "undeclared");
    EXPECT_EQ(pubcore::attr(undeclared, "type"), "chapter");

    std::vector<std::string> order;
    // Visits elements depth-first from the root and stops once the callback returns false. Here it
    // returns false at the fourth element, so the item inside group is never reached.
    pubcore::for_each_element(root, [&](xmlNode* e) {
        order.emplace_back(pubcore::local_name(e));
        return order.size() < 4;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"root", "item", "item", "group"}));
}

}  // namespace
