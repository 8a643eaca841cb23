#include "psisi/descriptors/DescriptorFactory.h"

#include <array>

#include "psisi/DescriptorList.h"
#include "psisi/descriptors/AnnouncementSupportDescriptor.h"
#include "psisi/descriptors/CaDescriptors.h"
#include "psisi/descriptors/CountryDescriptors.h"
#include "psisi/descriptors/DataBroadcastDescriptors.h"
#include "psisi/descriptors/DeliverySystemDescriptors.h"
#include "psisi/descriptors/DvbAudioDescriptors.h"
#include "psisi/descriptors/EventDescriptors.h"
#include "psisi/descriptors/Iso639LanguageDescriptor.h"
#include "psisi/descriptors/LinkageDescriptors.h"
#include "psisi/descriptors/MpegBufferDescriptors.h"
#include "psisi/descriptors/MpegStreamDescriptors.h"
#include "psisi/descriptors/NameDescriptors.h"
#include "psisi/descriptors/RegistrationDescriptors.h"
#include "psisi/descriptors/ServiceDescriptors.h"
#include "psisi/descriptors/ServiceReferenceDescriptors.h"
#include "psisi/descriptors/StreamIdentifierDescriptor.h"
#include "psisi/descriptors/TeletextDescriptors.h"
#include "psisi/descriptors/TransportDescriptors.h"
#include "psisi/descriptors/UnknownDescriptor.h"

namespace {

template <class T>
std::unique_ptr<CDescriptor> Make() {
    return std::make_unique<T>();
}

#define TSA_DESCRIPTOR(tag, type) DescriptorClass{tag, #type, &Make<type>}

constexpr std::array kClasses = {
    // ISO/IEC 13818-1
    TSA_DESCRIPTOR(0x02, CVideoStreamDescriptor),
    TSA_DESCRIPTOR(0x03, CAudioStreamDescriptor),
    TSA_DESCRIPTOR(0x04, CHierarchyDescriptor),
    TSA_DESCRIPTOR(0x05, CRegistrationDescriptor),
    TSA_DESCRIPTOR(0x06, CDataStreamAlignmentDescriptor),
    TSA_DESCRIPTOR(0x07, CTargetBackgroundGridDescriptor),
    TSA_DESCRIPTOR(0x08, CVideoWindowDescriptor),
    TSA_DESCRIPTOR(0x09, CCaDescriptor),
    TSA_DESCRIPTOR(0x0A, CIso639LanguageDescriptor),
    TSA_DESCRIPTOR(0x0B, CSystemClockDescriptor),
    TSA_DESCRIPTOR(0x0C, CMultiplexBufferUtilizationDescriptor),
    TSA_DESCRIPTOR(0x0D, CCopyrightDescriptor),
    TSA_DESCRIPTOR(0x0E, CMaximumBitrateDescriptor),
    TSA_DESCRIPTOR(0x0F, CPrivateDataIndicatorDescriptor),
    TSA_DESCRIPTOR(0x10, CSmoothingBufferDescriptor),
    TSA_DESCRIPTOR(0x11, CStdDescriptor),
    TSA_DESCRIPTOR(0x12, CIbpDescriptor),
    // EN 300 468
    TSA_DESCRIPTOR(0x40, CNetworkNameDescriptor),
    TSA_DESCRIPTOR(0x41, CServiceListDescriptor),
    TSA_DESCRIPTOR(0x42, CStuffingDescriptor),
    TSA_DESCRIPTOR(0x43, CSatelliteDeliverySystemDescriptor),
    TSA_DESCRIPTOR(0x44, CCableDeliverySystemDescriptor),
    TSA_DESCRIPTOR(0x45, CVbiDataDescriptor),
    TSA_DESCRIPTOR(0x46, CVbiTeletextDescriptor),
    TSA_DESCRIPTOR(0x47, CBouquetNameDescriptor),
    TSA_DESCRIPTOR(0x48, CServiceDescriptor),
    TSA_DESCRIPTOR(0x49, CCountryAvailabilityDescriptor),
    TSA_DESCRIPTOR(0x4A, CLinkageDescriptor),
    TSA_DESCRIPTOR(0x4B, CNvodReferenceDescriptor),
    TSA_DESCRIPTOR(0x4C, CTimeShiftedServiceDescriptor),
    TSA_DESCRIPTOR(0x4D, CShortEventDescriptor),
    TSA_DESCRIPTOR(0x4E, CExtendedEventDescriptor),
    TSA_DESCRIPTOR(0x4F, CTimeShiftedEventDescriptor),
    TSA_DESCRIPTOR(0x50, CComponentDescriptor),
    TSA_DESCRIPTOR(0x51, CMosaicDescriptor),
    TSA_DESCRIPTOR(0x52, CStreamIdentifierDescriptor),
    TSA_DESCRIPTOR(0x53, CCaIdentifierDescriptor),
    TSA_DESCRIPTOR(0x54, CContentDescriptor),
    TSA_DESCRIPTOR(0x55, CParentalRatingDescriptor),
    TSA_DESCRIPTOR(0x56, CTeletextDescriptor),
    TSA_DESCRIPTOR(0x57, CTelephoneDescriptor),
    TSA_DESCRIPTOR(0x58, CLocalTimeOffsetDescriptor),
    TSA_DESCRIPTOR(0x59, CSubtitlingDescriptor),
    TSA_DESCRIPTOR(0x5A, CTerrestrialDeliverySystemDescriptor),
    TSA_DESCRIPTOR(0x5B, CMultilingualNetworkNameDescriptor),
    TSA_DESCRIPTOR(0x5C, CMultilingualBouquetNameDescriptor),
    TSA_DESCRIPTOR(0x5D, CMultilingualServiceNameDescriptor),
    TSA_DESCRIPTOR(0x5E, CMultilingualComponentDescriptor),
    TSA_DESCRIPTOR(0x5F, CPrivateDataSpecifierDescriptor),
    TSA_DESCRIPTOR(0x60, CServiceMoveDescriptor),
    TSA_DESCRIPTOR(0x61, CShortSmoothingBufferDescriptor),
    TSA_DESCRIPTOR(0x62, CFrequencyListDescriptor),
    TSA_DESCRIPTOR(0x63, CPartialTransportStreamDescriptor),
    TSA_DESCRIPTOR(0x64, CDataBroadcastDescriptor),
    TSA_DESCRIPTOR(0x65, CCaSystemDescriptor),
    TSA_DESCRIPTOR(0x66, CDataBroadcastIdDescriptor),
    TSA_DESCRIPTOR(0x67, CTransportStreamDescriptor),
    TSA_DESCRIPTOR(0x68, CDsngDescriptor),
    TSA_DESCRIPTOR(0x69, CPdcDescriptor),
    TSA_DESCRIPTOR(0x6A, CAc3Descriptor),
    TSA_DESCRIPTOR(0x6B, CAncillaryDataDescriptor),
    TSA_DESCRIPTOR(0x6C, CCellListDescriptor),
    TSA_DESCRIPTOR(0x6D, CCellFrequencyLinkDescriptor),
    TSA_DESCRIPTOR(0x6E, CAnnouncementSupportDescriptor),
};

#undef TSA_DESCRIPTOR

using MakeFunction = std::unique_ptr<CDescriptor> (*)();

constexpr std::array<MakeFunction, 256> kByTag = [] {
    std::array<MakeFunction, 256> table{};
    for (const DescriptorClass& entry : kClasses)
        table[entry.tag] = entry.make;
    return table;
}();

}  // namespace

std::span<const DescriptorClass> RegisteredDescriptorClasses() { return kClasses; }

std::unique_ptr<CDescriptor> CDescriptorList::CreateDescriptor(std::uint8_t tag) {
    if (const MakeFunction make = kByTag[tag])
        return make();
    return std::make_unique<CUnknownDescriptor>();
}
