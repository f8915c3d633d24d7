// libFuzzer entry for one reader, chosen at build time with SPARKLOOM_FUZZ_<READER>.
#include "ALEFile.h"
#include "EffectLibraryBlock.h"
#include "JsonInterchange.h"
#include "NodeLibraryBlock.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"
#include "ValueCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#if defined(SPARKLOOM_FUZZ_IMAGES)
#include "ImageDecoder.h"
#endif

using namespace sparkloom;

namespace {

// A property the target checks beyond the absence of crashes did not hold.
[[noreturn, maybe_unused]] void Broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace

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
#elif defined(SPARKLOOM_FUZZ_ROUNDTRIP_ALE)
    // Whatever the reader accepts, a save keeps: load, save and load give the same document.
    TEffectLibrary doc;
    if (!LoadALEFromBytes(std::move(bytes), "fuzz", doc).Ok) return 0;
    std::vector<std::uint8_t> saved;
    try {
        saved = SaveALEToBytes(doc);
    } catch (const TWriteLimitError&) {
        return 0; // refused with a message: nothing is written, nothing changed
    }
    TEffectLibrary again;
    if (!LoadALEFromBytes(std::move(saved), "again", again).Ok) Broken("a saved document does not load");
    if (DocumentToJson(again) != DocumentToJson(doc)) Broken("load, save, load changed the document");
#elif defined(SPARKLOOM_FUZZ_ROUNDTRIP_JSON)
    // Whatever the import accepts comes back from an .ale file as it went in; anything it refuses, it
    // refuses with its own error (any other exception escapes and is a finding).
    TEffectLibrary doc;
    TLoadIssues issues;
    try {
        DocumentFromJson(std::string(bytes.begin(), bytes.end()), doc, issues);
    } catch (const TJsonError&) {
        return 0;
    }
    const std::string first = DocumentToJson(doc);
    std::vector<std::uint8_t> saved;
    try {
        saved = SaveALEToBytes(doc);
    } catch (const TWriteLimitError&) {
        return 0;
    }
    TEffectLibrary back;
    if (!LoadALEFromBytes(std::move(saved), "back", back).Ok) Broken("an imported document does not load");
    if (DocumentToJson(back) != first) Broken("JSON, .ale, JSON changed the document");
#elif defined(SPARKLOOM_FUZZ_IMAGES)
    // Every image format the texture libraries hold; run with a small memory limit.
    std::string error;
    Decode(bytes, true, &error);
#elif defined(SPARKLOOM_FUZZ_TXM)
    TUTFFile utf;
    if (utf.LoadFromBytes(std::move(bytes), "fuzz")) InspectTextureLibrary(utf);
#endif
    return 0;
}
