// The XML document reader: encoding detection, callbacks, refused documents
// and the typed attribute readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "env/mem.h"
#include "formats/xmlread.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "util/chanfile.h"

namespace {

struct Events {
  std::vector<std::string> log;
  int fail_at = -1;  // start tag number whose callback returns -1425
};

int on_start(xml_doc_context *, void *user, const char *name, const char **attrs) {
  auto *e = static_cast<Events *>(user);
  std::string s = std::string("<") + name;
  for (int i = 0; attrs[i]; i += 2) s += std::string(" ") + attrs[i] + "=" + attrs[i + 1];
  e->log.push_back(s);
  return (int)e->log.size() - 1 == e->fail_at ? -KLVERR_XMLPARSE : 0;
}
int on_end(xml_doc_context *, void *user, const char *name) {
  static_cast<Events *>(user)->log.push_back(std::string("/") + name);
  return 0;
}

struct XmlReadTest : kalvo_test::EnvTest {
  int parse(const std::string &doc, Events *ev, bool with_env = true) {
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(env), env, nullptr, doc.data(), nullptr, nullptr, nullptr,
                       "r", nullptr, doc.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    EXPECT_EQ(st, 0);
    if (st) return st;
    xml_doc_handlers h{};
    h.user = ev;
    h.start = on_start;
    h.end = on_end;
    st = xml_doc_parse(env_allocator(env), with_env ? env : nullptr, ch, &h);
    EXPECT_EQ(h.error, nullptr);  // the record is given back as it was
    chan_close(env_allocator(env), 0, &ch);
    return st;
  }
};

std::string utf16le(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

TEST_F(XmlReadTest, DocumentsInDetectedEncodings) {
  struct Doc {
    std::string text;
    const char *end;  // the end callback sees the name as written
  };
  const Doc docs[] = {
      {"<?xml version='1.0'?>\n<kalvo:a x='1'><b/></kalvo:a>", "/kalvo:a"},
      {"\xEF\xBB\xBF<a x='1'><b/></a>", "/a"},
      {"<a x='1'><b/></a>", "/a"},
      {utf16le("<?xml version='1.0' encoding='UTF-16'?><a x='1'><b/></a>"), "/a"},
  };
  for (const Doc &d : docs) {
    Events ev;
    ASSERT_EQ(parse(d.text, &ev), 0);
    ASSERT_EQ(ev.log.size(), 4u);
    EXPECT_EQ(ev.log[0], "<a x=1");  // the prefix goes from start tags
    EXPECT_EQ(ev.log[1], "<b");
    EXPECT_EQ(ev.log[3], d.end);
  }
  Events ev;
  ASSERT_EQ(parse("<a n='caf\xC3\xA9'/>", &ev), 0);
  EXPECT_EQ(ev.log[0], "<a n=caf\xC3\xA9");
}

struct Refused {
  std::string doc;
  int with_env;  // 1: default error callback (message, negated code)
  int status;
};

TEST_F(XmlReadTest, RefusedDocuments) {
  std::string deep;
  for (int i = 0; i < XML_MAX_DEPTH + 1; i++) deep += "<a>";
  const Refused cases[] = {
      {"", 1, KLVERR_FILE_IO},
      {"<a>", 1, KLVERR_FILE_IO},  // fewer than four bytes
      {"<abc>", 1, -KLVERR_XMLPARSE},  // no end tag
      {"<a></b>", 1, -KLVERR_XMLPARSE},
      {"<a></b>", 0, KLVERR_XMLPARSE},
      {"<a x='1' x='2'/>", 1, -KLVERR_XMLPARSE},
      {"<?xml version='1.0'?>", 1, -KLVERR_XMLPARSE},  // no element
      {"<!DOCTYPE a [<!ENTITY e 'xx'>]><a>&e;</a>", 1, -KLVERR_XMLPARSE},
      {deep, 1, -KLVERR_XMLPARSE},
      {"<a>\xFF</a>", 1, -KLVERR_XMLPARSE},
      {"<?xml version='1.0' encoding='no-such-code'?><a/>", 1, KLVERR_ENCODING_CONVERSION},
  };
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 40));
    Events ev;
    EXPECT_EQ(parse(c.doc, &ev, c.with_env != 0), c.status);
  }
}

TEST_F(XmlReadTest, CallbackResultStopsTheParse) {
  Events ev;
  ev.fail_at = 1;
  EXPECT_EQ(parse("<a><b/><c/></a>", &ev), -KLVERR_XMLPARSE);
  EXPECT_EQ(ev.log.size(), 2u);  // nothing after the failing callback
}

TEST(XmlDocHelpers, LookupAndAttributes) {
  const xml_doc_keyword table[] = {{"anno", 4}, {"object", 3}, {nullptr, 0}};
  EXPECT_EQ(xml_doc_lookup_tag("anno", table), 4);
  EXPECT_EQ(xml_doc_lookup_tag("kalvo:object", table), 3);
  EXPECT_EQ(xml_doc_lookup_tag("Anno", table), 0);
  const char *attrs[] = {"a", "1", "b", "2", "a", "3", nullptr};
  EXPECT_STREQ(xml_doc_attr("a", "d", attrs), "1");
  EXPECT_STREQ(xml_doc_attr("c", "d", attrs), "d");
}

struct Expansion {
  const char *text, *expanded;
};

TEST(XmlDocHelpers, ReferencesExpandOnlyOnRequest) {
  setenv("KALVO_XML_H", "/h", 1);
  unsetenv("KALVO_XML_UNSET");
  mem_allocator *a = mem_default;
  const Expansion cases[] = {
      {"a$$b", "a$b"},       {"x$(KALVO_XML_H)y", "x/hy"}, {"$(KALVO_XML_UNSET)z", "z"},
      {"$(abc", "$(abc"},    {"5$", "5$"},                 {"$x", "$x"},
  };
  for (const Expansion &c : cases) {
    char *e = xml_doc_attr_string(a, c.text, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, c.expanded);
    mem_free(a, e);
    char *kept = xml_doc_attr_string(a, c.text, 0);
    EXPECT_STREQ(kept, c.text);
    mem_free(a, kept);
  }
}

struct IntCase {
  const char *text;
  int base, ok;
  int64_t value;
};

TEST(XmlDocHelpers, TypedReaders) {
  const IntCase cases[] = {{"12abc", 0, 0, 12}, {"", 0, 0, 0},     {"0x1F", 0, 1, 31},
                           {"0x1F", 10, 0, 0},  {" -7", 0, 1, -7}, {"99999999999999999999", 0, 0, INT64_MAX}};
  for (const IntCase &c : cases) {
    int ok = -1;
    int64_t v = -1;
    ASSERT_EQ(xml_doc_attr_int(mem_default, c.text, c.base, 0, &ok, &v), 0);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int ok = 0;
  double d = 0;
  ASSERT_EQ(xml_doc_attr_double(mem_default, "0.1", 0, &ok, &d), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(d, 0.1);
  ASSERT_EQ(xml_doc_attr_double(mem_default, "1e999", 0, &ok, &d), 0);
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(xml_doc_attr_double(mem_default, "2.5x", 0, &ok, &d), 0);
  EXPECT_EQ(ok, 0);
}

}  // namespace
