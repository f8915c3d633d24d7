// libFuzzer entry for one reader, chosen at build time with SPARKLOOM_FUZZ_<READER>.
#include "ALEFile.h"
#include "EffectLibraryBlock.h"
#include "JsonInterchange.h"
#include "NodeLibraryBlock.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <cstddef>
#include <cstdint>

using namespace sparkloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
#if defined(SPARKLOOM_FUZZ_UTF)
    TUTFFile utf;
    utf.LoadFromBytes(std::move(bytes), "fuzz");
#elif defined(SPARKLOOM_FUZZ_NODE_LIBRARY)
    TEffectLibrary doc;
    TLoadIssues issues;
    ReadNodeLibrary(doc, bytes, issues);
    try {
        WriteNodeLibrary(doc);
    } catch (const std::exception&) {
    }
#elif defined(SPARKLOOM_FUZZ_EFFECT_LIBRARY)
    TEffectLibrary doc;
    TLoadIssues issues;
    ReadEffectLibrary(doc, bytes, issues);
    WriteEffectLibrary(doc);
#elif defined(SPARKLOOM_FUZZ_ALE)
    TEffectLibrary doc;
    if (LoadALEFromBytes(std::move(bytes), "fuzz", doc).Ok) {
        TEffectLibrary copy;
        CopyDocument(copy, doc);
        DocumentToJson(copy);
    }
#elif defined(SPARKLOOM_FUZZ_TXM)
    TUTFFile utf;
    if (utf.LoadFromBytes(std::move(bytes), "fuzz")) InspectTextureLibrary(utf);
#endif
    return 0;
}
