// XML output helpers: element writers, escaping and the writer record.
#include <gtest/gtest.h>

#include <string>

#include "env/mem.h"
#include "formats/xmlwrite.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "util/chanfile.h"
#include "util/iodevice.h"

namespace {

struct XmlWriteTest : kalvo_test::EnvTest {
  KLVIODEVICE *dev = nullptr;
  chan_file *ch = nullptr;
  void SetUp() override {
    EnvTest::SetUp();
    ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
    ASSERT_EQ(chan_open(env_allocator(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w",
                        nullptr, 0, nullptr, "no_encoding", CHAN_COMP_NONE, &ch),
              0);
  }
  void TearDown() override {
    if (ch) chan_close(env_allocator(env), 0, &ch);
    iodev_close(&dev);
    EnvTest::TearDown();
  }
  std::string text() {
    EXPECT_EQ(chan_close(env_allocator(env), 0, &ch), 0);
    return std::string((const char *)iodev_memory_data(dev), iodev_memory_length(dev));
  }
};

TEST_F(XmlWriteTest, ElementsWithTypedAttributes) {
  std::string amps(200, '&');
  const xmlw_attr attrs[] = {xmlw_text("t", "a'b\"<>\t\n"), xmlw_int("i", -3),
                             xmlw_long("l", INT64_MIN), xmlw_double("d", 0.1),
                             xmlw_text("n", nullptr), xmlw_text("amp", amps.c_str())};
  ASSERT_EQ(xmlw_open_element(env, ch, 0, "e", 0, nullptr), 0);
  ASSERT_EQ(xmlw_open_element(env, ch, 1, "f", 6, attrs), 0);
  ASSERT_EQ(xmlw_close_element(env, ch, "e"), 0);
  std::string expect_amps;
  for (int i = 0; i < 200; i++) expect_amps += "&amp;";
  EXPECT_EQ(text(), "<e>\n<f t='a&apos;b&quot;&lt;&gt;&#9;&#10;' i='-3' l='-9223372036854775808' "
                    "d='0.10000000000000001' n='' amp='" +
                        expect_amps + "'/>\n</e>\n");
}

TEST_F(XmlWriteTest, TextsThatCannotBeWrittenAreRefusedWhole) {
  const xmlw_attr bad_utf8[] = {xmlw_text("t", "\xC3")};
  const xmlw_attr control[] = {xmlw_text("t", "a\x01")};
  const xmlw_attr surrogate[] = {xmlw_text("t", "\xED\xA0\x80")};
  EXPECT_EQ(xmlw_open_element(env, ch, 1, "e", 1, bad_utf8), KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(xmlw_open_element(env, ch, 1, "e", 1, control), KLVERR_CNTRL_IN_NAME);
  EXPECT_EQ(xmlw_open_element(env, ch, 1, "e", 1, surrogate), KLVERR_ENCODING_CONVERSION);
  EXPECT_EQ(text(), "");
}

TEST_F(XmlWriteTest, WriterRecordEscapesWholeNames) {
  ASSERT_EQ(text(), "");  // the writer takes the device over
  int st = -1;
  EXPECT_EQ(xml_writer_open(env, "", nullptr, &st), nullptr);
  EXPECT_EQ(st, KLVERR_NO_FILENAME);
  xml_writer *w = xml_writer_open(env, "out.sol", dev, &st);
  ASSERT_NE(w, nullptr);
  std::string longname(300, 'n');
  longname += "&";
  ASSERT_EQ(xml_writer_escape(w, longname.c_str()), 0);
  EXPECT_EQ(std::string(w->buf), std::string(300, 'n') + "&amp;");  // never shortened
  EXPECT_EQ(xml_writer_escape(w, "\x7F\xFF"), KLVERR_ENCODING_CONVERSION);
  xml_writer_begin(w, "KALVOSolution");
  xml_writer_text_attr(w, "version", "1.2", false);
  xml_writer_end_start(w, 1);
  xml_writer_begin(w, "header");
  xml_writer_text_attr(w, "problemName", "a<b", true);
  xml_writer_long_attr(w, "writeLevel", 1, true);
  xml_writer_double_attr(w, "objectiveValue", 1.5, true);
  xml_writer_end_start(w, 0);
  xml_writer_end(w, "KALVOSolution");
  ASSERT_EQ(xml_writer_close(env, 0, &w), 0);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(std::string((const char *)iodev_memory_data(dev), iodev_memory_length(dev)),
            "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<KALVOSolution version=\"1.2\">\n"
            " <header\n"
            "   problemName=\"a&lt;b\"\n"
            "   writeLevel=\"1\"\n"
            "   objectiveValue=\"1.5\"/>\n"
            "</KALVOSolution>\n");
}

}  // namespace
