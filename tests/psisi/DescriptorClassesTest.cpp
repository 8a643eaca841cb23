// Field decoding of the descriptor classes, and descriptors whose lengths
// do not fit: inner lengths are clamped to the descriptor, short
// descriptors decode what they cover.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/CaDescriptors.h"
#include "psisi/descriptors/CountryDescriptors.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"
#include "psisi/descriptors/DeliverySystemDescriptors.h"
#include "psisi/descriptors/DvbAudioDescriptors.h"
#include "psisi/descriptors/EventDescriptors.h"
#include "psisi/descriptors/Iso639LanguageDescriptor.h"
#include "psisi/descriptors/LinkageDescriptors.h"
#include "psisi/descriptors/MpegStreamDescriptors.h"
#include "psisi/descriptors/NameDescriptors.h"
#include "psisi/descriptors/RegistrationDescriptors.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/descriptors/TeletextDescriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses tag + payload (length byte computed) with a fresh object of T.
template <class T>
std::unique_ptr<T> Parsed(std::uint8_t tag, const Bytes& payload, int* result = nullptr) {
    // The length byte holds at most 255, so payloads here must stay within that; the cast would
    // wrap a larger size. The buffer is local and pPayload points into the bytes given to Parse,
    // so a test may read only what the object copied out, never pPayload.
    Bytes d = {tag, static_cast<std::uint8_t>(payload.size())};
    d.insert(d.end(), payload.begin(), payload.end());
    auto object = std::make_unique<T>();
    const int r = object->Parse(d);
    if (result)
        *result = r;
    return object;
}

// With MPEG_1_only_flag set, a single byte is the complete descriptor, hence bTruncated stays
// false. The three-byte form clears that flag, and its last byte 0b01100000 splits into
// chroma_format 01 and frame_rate_extension_flag 1.
TEST(VideoStreamDescriptor, Mpeg1OnlyLeavesTheMpeg2FieldsZero) {
    // multiple_frame_rate 1, frame_rate_code 3, MPEG_1_only 1, constrained 1, still 0.
    auto d = Parsed<CVideoStreamDescriptor>(0x02, {0b1'0011'1'1'0});
    EXPECT_EQ(d->multiple_frame_rate_flag, 1);
    EXPECT_EQ(d->frame_rate_code, 3);
    EXPECT_EQ(d->MPEG_1_only_flag, 1);
    EXPECT_EQ(d->constrained_parameter_flag, 1);
    EXPECT_EQ(d->still_picture_flag, 0);
    EXPECT_EQ(d->profile_and_level_indication, 0);
    EXPECT_FALSE(d->bTruncated);

    auto mpeg2 = Parsed<CVideoStreamDescriptor>(0x02, {0b0'0011'0'0'0, 0x48, 0b01'1'00000});
    EXPECT_EQ(mpeg2->profile_and_level_indication, 0x48);
    EXPECT_EQ(mpeg2->chroma_format, 1);
    EXPECT_EQ(mpeg2->frame_rate_extension_flag, 1);
}

// Only whole entries of three language bytes plus audio_type are kept. Eight bytes give two; six
// give one, and the remaining 'd', 'e' are counted in nLeftover instead of forming a partial
// entry.
TEST(Iso639LanguageDescriptor, EntriesOfFourBytes) {
    EXPECT_EQ(Parsed<CIso639LanguageDescriptor>(0x0A, {'f', 'r', 'e', 1, 'd', 'e', 'u', 2})->entries.size(), 2u);
    auto six = Parsed<CIso639LanguageDescriptor>(0x0A, {'f', 'r', 'e', 1, 'd', 'e'});
    ASSERT_EQ(six->entries.size(), 1u);
    EXPECT_EQ(six->entries[0].audio_type, 1);
    EXPECT_EQ(six->nLeftover, 2u);
}

// The identifier is read big-endian: 'A', 'C', '-', '3' are 0x41, 0x43, 0x2D, 0x33. Everything
// behind those four bytes is additional info, so a payload of six yields two bytes.
TEST(RegistrationDescriptor, AdditionalInfoOnlyBeyondFourBytes) {
    auto four = Parsed<CRegistrationDescriptor>(0x05, {'A', 'C', '-', '3'});
    EXPECT_EQ(four->format_identifier, 0x41432D33u);
    EXPECT_EQ(four->additional_length, 0);
    EXPECT_TRUE(four->additional_identification_info.empty());
    auto six = Parsed<CRegistrationDescriptor>(0x05, {'H', 'E', 'V', 'C', 1, 2});
    EXPECT_EQ(six->additional_identification_info, (Bytes{1, 2}));
    // Shorter than 4: no negative length, nothing copied.
    auto two = Parsed<CRegistrationDescriptor>(0x05, {'H', 'E'});
    EXPECT_EQ(two->additional_length, 0);
    EXPECT_TRUE(two->bTruncated);
}

// The PID is the low 13 bits of its two bytes: 0xE123 & 0x1FFF = 0x0123. The private length is
// what remains of the descriptor, 6 - 4 = 2.
TEST(CaDescriptor, PrivateDataAfterThePid) {
    auto d = Parsed<CCaDescriptor>(0x09, {0x06, 0x04, 0xE1, 0x23, 0xAA, 0xBB});
    EXPECT_EQ(d->CA_system_ID, 0x0604);
    EXPECT_EQ(d->CA_PID, 0x0123);
    EXPECT_EQ(d->private_data_length, 2);
    EXPECT_EQ(d->private_data_byte, (Bytes{0xAA, 0xBB}));
    // Three bytes end halfway through the PID. HasCaPid() must then be false, because a half-read
    // PID would otherwise be taken for a real one, and the private length must not become 3 - 4.
    auto shortOne = Parsed<CCaDescriptor>(0x09, {0x06, 0x04, 0xE1});
    EXPECT_FALSE(shortOne->HasCaPid());
    EXPECT_EQ(shortOne->private_data_length, 0);
}

// The second entry is the telling one: it decodes correctly only if the reader advances by three
// country bytes plus the rating byte.
TEST(ParentalRatingDescriptor, EntriesFourBytesApart) {
    auto d = Parsed<CParentalRatingDescriptor>(0x55, {'q', 's', 'd', 0x22, 'g', 'e', 'r', 0x07});
    ASSERT_EQ(d->entries.size(), 2u);
    EXPECT_EQ(d->entries[1].country_code, (LanguageCode{'g', 'e', 'r'}));
    EXPECT_EQ(d->entries[1].rating, 0x07);
}

// An entry needs 2 bytes for content and 4 for parental rating, and anything shorter yields none.
// In the three-byte content payload 0x13 and 0x45 split into the nibbles 1, 3, 4, 5, while the
// lone 0x2A starts no second entry.
TEST(ContentAndParentalRating, NoEntriesAreReadFromShortDescriptors) {
    EXPECT_TRUE(Parsed<CContentDescriptor>(0x54, {})->entries.empty());
    EXPECT_TRUE(Parsed<CContentDescriptor>(0x54, {0x12})->entries.empty());
    EXPECT_TRUE(Parsed<CParentalRatingDescriptor>(0x55, {})->entries.empty());
    EXPECT_TRUE(Parsed<CParentalRatingDescriptor>(0x55, {'c', 'h', 'n'})->entries.empty());
    auto content = Parsed<CContentDescriptor>(0x54, {0x13, 0x45, 0x2A});
    ASSERT_EQ(content->entries.size(), 1u);
    EXPECT_EQ(content->entries[0].content_nibble_level_1, 1);
    EXPECT_EQ(content->entries[0].content_nibble_level_2, 3);
    EXPECT_EQ(content->entries[0].user_nibble_1, 4);
    EXPECT_EQ(content->entries[0].user_nibble_2, 5);
}

// The payload is a 10-byte cell header followed by one 8-byte subcell. Positions are signed 16-bit
// values, so 0xC000 is -16384 and 0xF000 is -4096. Two 12-bit extents share three bytes: 0x12 0x34
// 0x56 gives 0x123 and 0x456. Distinct values in cell and subcell reveal a field read from the
// wrong place.
TEST(CellListDescriptor, SubcellPositionApartFromItsExtents) {
    const Bytes payload = {0x00, 0x01, 0xC0, 0x00, 0x20, 0x00, 0x12, 0x34, 0x56, 0x08,
                           0x07, 0x10, 0x00, 0xF0, 0x00, 0xAB, 0xCD, 0xEF};
    auto d = Parsed<CCellListDescriptor>(0x6C, payload);
    ASSERT_EQ(d->cells.size(), 1u);
    const auto& cell = d->cells[0];
    EXPECT_EQ(cell.cell_id, 1);
    EXPECT_EQ(cell.cell_latitude, -16384);
    EXPECT_EQ(cell.cell_longitude, 0x2000);
    EXPECT_EQ(cell.cell_extent_of_latitude, 0x123);
    EXPECT_EQ(cell.cell_extent_of_longitude, 0x456);
    ASSERT_EQ(cell.subcells.size(), 1u);
    EXPECT_EQ(cell.subcells[0].cell_id_extension, 7);
    EXPECT_EQ(cell.subcells[0].subcell_latitude, 0x1000);
    EXPECT_EQ(cell.subcells[0].subcell_longitude, -4096);
    EXPECT_EQ(cell.subcells[0].subcell_extent_of_latitude, 0xABC);
    EXPECT_EQ(cell.subcells[0].subcell_extent_of_longitude, 0xDEF);
    EXPECT_FALSE(d->bTruncated);
}

// The subcell loop claims 0x10 = 16 bytes but only 3 follow. Unlike the name and text lengths
// tested below, this one is not clamped: the whole cell is dropped, although its own header was
// complete.
TEST(CellListDescriptor, CellWhoseSubcellLoopRunsPastIsNotKept) {
    const Bytes payload = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 1, 2, 3};
    auto d = Parsed<CCellListDescriptor>(0x6C, payload);
    EXPECT_TRUE(d->cells.empty());
    EXPECT_TRUE(d->bTruncated);
}

// Two bytes cover data_broadcast_id and nothing else. That is accepted as a complete descriptor,
// so bTruncated stays false and the later lengths stay 0.
TEST(DataBroadcastDescriptor, LengthTwoKeepsOnlyTheId) {
    auto d = Parsed<CDataBroadcastDescriptor>(0x64, {0x00, 0x06});
    EXPECT_EQ(d->data_broadcast_id, 6);
    EXPECT_EQ(d->selector_length, 0);
    EXPECT_FALSE(d->bTruncated);
}

// The 16 selector bytes hold the carousel fields. The top two bits of 0x80 give carousel_type_id
// 2, the timeouts are 32-bit values (0x2710 = 10000, 0x03E8 = 1000), and leak_rate is the low 22
// bits of its three bytes: 0xC12345 & 0x3FFFFF = 0x012345. Language and text come after the
// selector, so they also prove that selector_length was used to skip it.
TEST(DataBroadcastDescriptor, CarouselInfoOfAnObjectCarousel) {
    const Bytes payload = {0x00, 0x07, 0xB0, 16,
                           0x80, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x27, 0x10,
                           0x00, 0x00, 0x03, 0xE8, 0xC1, 0x23, 0x45,
                           'e', 'n', 'g', 2, 'h', 'i'};
    auto d = Parsed<CDataBroadcastDescriptor>(0x64, payload);
    EXPECT_EQ(d->data_broadcast_id, 7);
    EXPECT_EQ(d->component_tag, 0xB0);
    EXPECT_EQ(d->selector_length, 16);
    EXPECT_TRUE(d->bCarouselInfo);
    EXPECT_EQ(d->carousel_type_id, 2);
    EXPECT_EQ(d->transaction_id, 0x12345678u);
    EXPECT_EQ(d->time_out_value_DSI, 10000u);
    EXPECT_EQ(d->time_out_value_DII, 1000u);
    EXPECT_EQ(d->leak_rate, 0x012345u);
    EXPECT_EQ(d->ISO_639_language_code, (LanguageCode{'e', 'n', 'g'}));
    EXPECT_EQ(d->text, (Bytes{'h', 'i'}));
    EXPECT_FALSE(d->bTruncated);
}

TEST(DataBroadcastDescriptor, SelectorClampedAndShortCarouselInfo) {
    // selector_length 40 in a 10-byte descriptor.
    auto d = Parsed<CDataBroadcastDescriptor>(0x64, {0x00, 0x06, 0x01, 40, 0x40, 0, 0, 0, 9, 0xFF});
    // Four bytes precede the selector, leaving 10 - 4 = 6. Those cover the type byte (0x40, top
    // bits 01) and the four transaction_id bytes; the last 0xFF is only a quarter of the DSI
    // timeout, which therefore stays 0. bCarouselInfo stays false even though the first fields
    // were decoded.
    EXPECT_EQ(d->selector_length, 6);
    EXPECT_EQ(d->selector_byte.size(), 6u);
    EXPECT_FALSE(d->bCarouselInfo);
    EXPECT_EQ(d->carousel_type_id, 1);
    EXPECT_EQ(d->transaction_id, 9u);
    EXPECT_EQ(d->time_out_value_DSI, 0u);
    EXPECT_TRUE(d->text.empty());
    EXPECT_TRUE(d->bTruncated);
}

// The top bits of the first byte say which optional bytes follow, in order. 0xC0 announces two,
// 0x42 and 0x06. 0xF0 announces more than the single byte present, and only AC3_type gets a value.
TEST(Ac3Descriptor, OptionalFieldsByFlag) {
    auto d = Parsed<CAc3Descriptor>(0x6A, {0xC0, 0x42, 0x06});
    EXPECT_EQ(d->AC3_type_flag, 1);
    EXPECT_EQ(d->bsid_flag, 1);
    EXPECT_EQ(d->AC3_type, 0x42);
    EXPECT_EQ(d->bsid, 0x06);
    EXPECT_EQ(d->additional_info_length, 0);
    EXPECT_STREQ(d->szName, "未知描述子");
    // A flag without its byte leaves the field 0.
    auto cut = Parsed<CAc3Descriptor>(0x6A, {0xF0, 0x42});
    EXPECT_EQ(cut->AC3_type, 0x42);
    EXPECT_EQ(cut->bsid, 0);
    EXPECT_EQ(cut->mainid, 0);
}

// Seven bytes are three 16-bit ids plus linkage_type, so the private length is 0 and the
// descriptor is complete. With five, 0xCD is only half of service_id and the field stays 0 rather
// than taking a partial value.
TEST(LinkageDescriptor, PrivateBytesOnlyBeyondSeven) {
    auto seven = Parsed<CLinkageDescriptor>(0x4A, {0x13, 0x45, 0x98, 0x7F, 0xCD, 0xFE, 0x0D});
    EXPECT_EQ(seven->linkage_type, 0x0D);
    EXPECT_EQ(seven->private_data_length, 0);
    EXPECT_FALSE(seven->bTruncated);
    auto five = Parsed<CLinkageDescriptor>(0x4A, {0x13, 0x45, 0x98, 0x7F, 0xCD});
    EXPECT_EQ(five->original_network_id, 0x987F);
    EXPECT_EQ(five->service_id, 0);
    EXPECT_EQ(five->private_data_length, 0);
    EXPECT_TRUE(five->bTruncated);
}

// Only the low nibble of 0xF2 is stream_content. Type and tag are still decoded, but the lone 'e'
// is one of three language bytes, so there is no text to measure and text_length is 0.
TEST(ComponentDescriptor, ShorterThanSixHasNoText) {
    auto d = Parsed<CComponentDescriptor>(0x50, {0xF2, 0x03, 0x11, 'e'});
    EXPECT_EQ(d->stream_content, 2);
    EXPECT_EQ(d->component_type, 3);
    EXPECT_EQ(d->component_tag, 0x11);
    EXPECT_EQ(d->text_length, 0);
    EXPECT_TRUE(d->bTruncated);
}

// An empty provider name is valid: the next length byte follows directly, and its 5 matches the
// bytes left. Nothing is clamped, so bTruncated is false.
TEST(ServiceDescriptor, EmptyProviderAndFiveByteName) {
    auto d = Parsed<CServiceDescriptor>(0x48, {0x01, 0x00, 0x05, 'C', 'C', 'T', 'V', '1'});
    EXPECT_EQ(d->service_provider_name_length, 0);
    EXPECT_TRUE(d->service_provider_name.empty());
    EXPECT_EQ(d->service_name_length, 5);
    EXPECT_EQ(d->service_name, (Bytes{'C', 'C', 'T', 'V', '1'}));
    EXPECT_FALSE(d->bTruncated);
}

// Inner lengths that claim more than the descriptor holds.
TEST(InnerLengths, ServiceNamesClampedToTheDescriptor) {
    // 0xC8 claims 200 bytes where 3 remain. The provider name takes all three, so not even the
    // length byte of the service name is left and that length is 0.
    auto d = Parsed<CServiceDescriptor>(0x48, {0x01, 0xC8, 'A', 'B', 'C'});
    EXPECT_EQ(d->service_provider_name_length, 3);
    EXPECT_EQ(d->service_provider_name, (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(d->service_name_length, 0);
    EXPECT_TRUE(d->bTruncated);
}

// The name fits, so only the text is cut: its length 0xFF is reduced to the single byte left. The
// stored text_length is the clamped value and matches the bytes in text.
TEST(InnerLengths, ShortEventTextsClamped) {
    auto d = Parsed<CShortEventDescriptor>(0x4D, {'c', 'h', 'i', 2, 'N', 'm', 0xFF, 'T'});
    EXPECT_EQ(d->event_name, (Bytes{'N', 'm'}));
    EXPECT_EQ(d->text_length, 1);
    EXPECT_EQ(d->text, (Bytes{'T'}));
    EXPECT_TRUE(d->bTruncated);
}

TEST(InnerLengths, ExtendedEventItemsClampedToTheirLoop) {
    // length_of_items 5 holds one item whose item_length (9) runs past the
    // loop; the text after the loop is still read.
    const Bytes payload = {0x14, 'c', 'z', 'e', 5, 1, 'D', 9, 'I', 'J', 2, 'T', 'x'};
    // The first byte carries two numbers, 0x14 giving descriptor_number 1 and
    // last_descriptor_number 4. Inside the loop, 'D' and the two length bytes use 3 of 5 bytes, so
    // item_length drops from 9 to 2. Clamping to the loop and not to the descriptor is what leaves
    // "Tx" for the text.
    auto d = Parsed<CExtendedEventDescriptor>(0x4E, payload);
    EXPECT_EQ(d->descriptor_number, 1);
    EXPECT_EQ(d->last_descriptor_number, 4);
    ASSERT_EQ(d->items.size(), 1u);
    EXPECT_EQ(d->items[0].item_description, (Bytes{'D'}));
    EXPECT_EQ(d->items[0].item_length, 2);
    EXPECT_EQ(d->items[0].item, (Bytes{'I', 'J'}));
    EXPECT_EQ(d->text, (Bytes{'T', 'x'}));
    EXPECT_TRUE(d->bTruncated);
}

// Five bytes precede the loop, so 200 becomes 8 - 5 = 3. Those three bytes form one item with the
// description 'D' and an empty item, and no byte is left for text_length.
TEST(InnerLengths, ExtendedEventLengthOfItemsClamped) {
    auto d = Parsed<CExtendedEventDescriptor>(0x4E, {0x00, 'c', 'z', 'e', 200, 1, 'D', 0});
    EXPECT_EQ(d->length_of_items, 3);
    ASSERT_EQ(d->items.size(), 1u);
    EXPECT_EQ(d->text_length, 0);
    EXPECT_TRUE(d->bTruncated);
}

// The clamped entry is kept, with its length set to the bytes that remain: 50 becomes 2 and 9
// becomes 3.
TEST(InnerLengths, MultilingualNamesClamped) {
    auto d = Parsed<CMultilingualServiceNameDescriptor>(0x5D, {'e', 'n', 'g', 1, 'P', 50, 'N', 'a'});
    ASSERT_EQ(d->entries.size(), 1u);
    EXPECT_EQ(d->entries[0].service_provider_name, (Bytes{'P'}));
    EXPECT_EQ(d->entries[0].service_name_length, 2);
    EXPECT_TRUE(d->bTruncated);
    auto names = Parsed<CMultilingualNetworkNameDescriptor>(0x5B, {'e', 'n', 'g', 9, 'R', 'a', 'i'});
    ASSERT_EQ(names->names.size(), 1u);
    EXPECT_EQ(names->names[0].name_length, 3);
}

// Here an overlong entry is dropped, not clamped, and Parse reports it by returning 1. The second
// service claims 5 bytes but has 1; the first stays intact.
TEST(InnerLengths, VbiDataEntryRunningPastIsDropped) {
    int result = 0;
    auto d = Parsed<CVbiDataDescriptor>(0x45, {0x01, 0x01, 0xAA, 0x02, 0x05, 0xBB}, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(d->services.size(), 1u);
    EXPECT_EQ(d->services[0].data, (Bytes{0xAA}));
}

// In the first payload 30 elementary cells are claimed and two bytes remain. Clamping uses both,
// nothing is left for the linkage byte, and the cell is discarded.
TEST(InnerLengths, MosaicElementaryCellsClamped) {
    auto d = Parsed<CMosaicDescriptor>(0x51, {0xBB, 0x04, 0x02, 30, 0xC1, 0x02});
    ASSERT_TRUE(d->cells.empty());   // the cell's linkage byte is missing
    EXPECT_TRUE(d->bTruncated);
    // 0xBB carries both grid sizes as 3-bit fields of 3. 0x04 0x02 holds logical_cell_id in the
    // top six bits (1) and the presentation info in the low three (2). Elementary cell ids are six
    // bits wide, so 0xC1 reads as 0x01.
    auto ok = Parsed<CMosaicDescriptor>(0x51, {0xBB, 0x04, 0x02, 2, 0xC1, 0x02, 0x01, 0x12, 0x34});
    ASSERT_EQ(ok->cells.size(), 1u);
    EXPECT_EQ(ok->number_of_horizontal_elementary_cells, 3);
    EXPECT_EQ(ok->number_of_vertical_elementary_cells, 3);
    EXPECT_EQ(ok->cells[0].logical_cell_id, 1);
    EXPECT_EQ(ok->cells[0].logical_cell_presentation_info, 2);
    EXPECT_EQ(ok->cells[0].elementary_cells, (Bytes{0x01, 0x02}));
    EXPECT_EQ(ok->cells[0].bouquet_id, 0x1234);
}

// Bits 5 and 6 of 0x60 give the prefix length 3 and the low nibble of 0x0F gives 15. The strings
// are taken in order, so the prefix uses three of the four bytes and the core number is clamped to
// 1.
TEST(InnerLengths, TelephoneStringsClamped) {
    // country_prefix_length 3, core_number_length 15, but only 4 bytes follow.
    auto d = Parsed<CTelephoneDescriptor>(0x57, {0x21, 0x60, 0x0F, '8', '6', '1', '0'});
    EXPECT_EQ(d->connection_type, 1);
    EXPECT_EQ(d->country_prefix, (Bytes{'8', '6', '1'}));
    EXPECT_EQ(d->core_number_length, 1);
    EXPECT_EQ(d->core_number, (Bytes{'0'}));
    EXPECT_TRUE(d->bTruncated);
}

// Four bytes complete the frequency. The fifth is only half of orbital_position, so that field and
// the later symbol_rate keep 0.
TEST(ShortDescriptors, SatelliteDeliveryDecodesWhatItCovers) {
    auto d = Parsed<CSatelliteDeliverySystemDescriptor>(0x43, {0x01, 0x20, 0x94, 0x00, 0x01});
    EXPECT_EQ(d->frequency, 0x01209400u);
    EXPECT_EQ(d->orbital_position, 0);
    EXPECT_EQ(d->symbol_rate, 0u);
    EXPECT_TRUE(d->bTruncated);
}

}  // namespace
