// Binary definitions of the VST3 interfaces this module and its hosts use.
//
// Everything here is an ABI fact: vtable order, struct layout, result codes and
// interface identifiers. The layouts are the natural C++ ones for x86_64 and
// arm64, which is what every VST3 host on Linux, macOS and 64-bit Windows
// expects. What Windows does differently (the result codes and the byte order
// of interface identifiers) sits in abi_windows.hpp, the rest of the world's in
// abi_posix.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vst3 {

using int8 = int8_t;
using int16 = int16_t;
using int32 = int32_t;
using int64 = int64_t;
using uint8 = uint8_t;
using uint16 = uint16_t;
using uint32 = uint32_t;
using uint64 = uint64_t;
using char8 = char;
using char16 = char16_t;
// The sizes asserted below for structs with UTF-16 text count two bytes per character.
static_assert(sizeof(char16) == 2, "VST3 text is UTF-16");
using tresult = int32_t;
using TBool = uint8_t;

struct Uid {
    uint8 bytes[16];
};

} // namespace vst3

#if defined(_WIN32)
#include "abi_windows.hpp"
#else
#include "abi_posix.hpp"
#endif

namespace vst3 {

using TUID = char[16];
using FIDString = const char8*;
using String128 = char16[128];
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using FileDescriptor = int;
using TimerInterval = uint64;

// The interface methods take these values through plain int32 aliases such as MediaType and
// BusDirection, so the type system does not keep a host from passing a number outside the enum;
// implementations have to check the range themselves.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1u << 0 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// One bit per speaker, so the number of set bits is the channel count: kStereo is 1 | 2 = 3, two
// channels.
constexpr SpeakerArrangement kSpeakerL = 1u << 0;
constexpr SpeakerArrangement kSpeakerR = 1u << 1;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Bit 19 alone, 0x80000: mono is not the left speaker, and comparing it with kSpeakerL fails.
constexpr SpeakerArrangement kMono = 1u << 19; // the centre speaker

constexpr int32 kManyInstances = 0x7FFFFFFF;
constexpr int32 kFactoryFlagUnicode = 1 << 4;

constexpr const char* kVstAudioEffectClass = "Audio Module Class";
constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// Hosts pass their own copy of these names, so compare the characters, not the pointers.
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
constexpr const char* kPlatformTypeNSView = "NSView";
constexpr const char* kPlatformTypeHWND = "HWND";

// ---------------------------------------------------------------------------
// Interface identifiers: makeUid (per platform) takes the four 32-bit words in
// which the interfaces' identifiers are written.

inline bool uidEquals(const void* a, const Uid& b) noexcept
{
    // Compares all 16 bytes, so `a` must point at a full identifier; a string comparison would
    // stop at the first zero byte. A null pointer counts as no match.
    return a != nullptr && std::memcmp(a, b.bytes, sizeof(b.bytes)) == 0;
}

// Gives an identifier in the char form that queryInterface takes. The pointer leads into `uid`
// itself, so it is valid only while that object lives.
inline const char* uidChars(const Uid& uid) noexcept
{
    return reinterpret_cast<const char*>(uid.bytes);
}

// ---------------------------------------------------------------------------
// Structures

struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion become UTF-16 here; category and subCategories stay
// 8-bit. Code filling this struct therefore needs both copyString overloads.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Three int32 fields take 12 bytes, so 4 bytes of padding precede this double: it sits at
    // offset 16 and the struct is 24 bytes.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, bit 0 for the first; a set bit marks that channel as silent. Padding
    // after numChannels puts it at offset 8.
    uint64 silenceFlags;
    // The valid member follows from symbolicSampleSize in ProcessData: channelBuffers32 for
    // kSample32, channelBuffers64 for kSample64. Both are pointers, so the choice does not alter
    // the layout.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

// ProcessData holds only pointers to these types, so declaring them is enough to fix its layout;
// their members cannot be used through this header.
class IParameterChanges;
class IEventList;
struct ProcessContext;

// What the host hands over for one block. inputs and outputs point at arrays of numInputs and
// numOutputs buses, and each bus has its own channel count, so both levels need checking before a
// sample is touched.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The three texts take 256 bytes each, so defaultNormalizedValue falls at 4 + 768 + 4 = 776, a
// multiple of 8, and the struct needs no padding.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

// Holds edges, not a size: the width is right - left, so left 10 and right 410 make 400.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// 64 + 256 + 128 + 4 = 452: no field needs more than 4-byte alignment and each offset already
// fits, so there is no padding.
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo layout");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo layout");
static_assert(sizeof(PClassInfo2) == 440, "PClassInfo2 layout");
static_assert(sizeof(PClassInfoW) == 696, "PClassInfoW layout");
static_assert(sizeof(BusInfo) == 276, "BusInfo layout");
static_assert(sizeof(ProcessSetup) == 24, "ProcessSetup layout");
static_assert(sizeof(AudioBusBuffers) == 24, "AudioBusBuffers layout");
// Five int32 fields make 20 bytes, padded to 24 where the pointers begin; seven pointers of 8
// bytes then give 24 + 56 = 80.
static_assert(offsetof(ProcessData, inputs) == 24, "ProcessData layout");
static_assert(sizeof(ProcessData) == 80, "ProcessData layout");

// ---------------------------------------------------------------------------
// Interfaces. Every method uses the platform's default calling convention.

class FUnknown {
public:
    // These are slots 0 to 2 of every vtable below. Declaration order is the binary contract: a
    // method inserted or moved, or a virtual destructor added, would shift what the host calls. As
    // there is no virtual destructor, an object ends through release, not through delete on an
    // interface pointer.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

class IBStream : public FUnknown {
public:
    // The count read can be smaller than the count asked for, so reading a whole chunk takes a
    // loop. numBytes is an int32, which caps one call at 2147483647 bytes.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Later generations only append: IPluginFactory fills slots 3 to 6, this one slot 7 and
// IPluginFactory3 slots 8 and 9. A host that knows just the first can therefore use a later one
// through the same pointer.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Derives from FUnknown, not from IComponent, so an object with both has two vtable pointers at
// different addresses; a host gets from one to the other by queryInterface, not by a cast.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

// An interface of its own, because adding the method to IAudioProcessor would change that vtable;
// a host that does not know it simply does not ask.
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 getProcessContextRequirements() = 0;
};

class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

class IPlugView;

// setState and getState have the same signatures as in IComponent, so in a class deriving from
// both, a single override would serve both interfaces. Keeping the two behaviours apart takes two
// objects.
class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // An array parameter is really a pointer, so the length 128 is not enforced: an implementation
    // must itself keep within 128 code units, terminator included.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const char16* string) = 0;
    // The size is in bytes, not characters: a char16[128] buffer is passed as 256.
    virtual tresult getString(AttrID id, char16* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// Linux run loop, offered by the host through its IPlugFrame.
class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    // Removal below names the handler alone, without descriptor or interval, so the caller has to
    // keep the very pointer it registered.
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

namespace iid {
// The constants repeat the interface names inside iid, so iid::IComponent is a value while
// vst3::IComponent is a type. Within this namespace the unqualified name would mean the constant.
constexpr Uid FUnknown = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid IBStream = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid IPluginFactory = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid IPluginFactory2 = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid IPluginFactory3 = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid IPluginBase = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid IComponent = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid IAudioProcessor = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid IProcessContextRequirements = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr Uid IComponentHandler = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid IEditController = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid IAttributeList = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
constexpr Uid IMessage = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
constexpr Uid IConnectionPoint = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid IHostApplication = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
constexpr Uid IPlugView = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr Uid IPlugFrame = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
constexpr Uid IEventHandler = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
constexpr Uid ITimerHandler = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
constexpr Uid IRunLoop = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
} // namespace iid

// Each interface type's identifier and the interface it extends, so code can
// ask for an interface by type and an object can answer for what it
// implements, bases included.
template <class Interface>
struct InterfaceId;

// The root of the hierarchy: Parent is void, which marks the end of a walk up the chain.
template <>
struct InterfaceId<FUnknown> {
    using Parent = void;
    static constexpr Uid value = iid::FUnknown;
};

// Needs both types complete, so it has to follow the class definitions. Parent must be the direct
// base: the assertion accepts any ancestor, so naming FUnknown for IComponent would compile but
// leave IPluginBase out of the chain. For IPluginFactory3 the chain runs IPluginFactory2,
// IPluginFactory, FUnknown, void.
#define VST3_INTERFACE_ID(Name, ParentName)                                                      \
    template <>                                                                                  \
    struct InterfaceId<Name> {                                                                   \
        static_assert(std::is_base_of<ParentName, Name>::value, #Name " extends " #ParentName);  \
        using Parent = ParentName;                                                               \
        static constexpr Uid value = iid::Name;                                                  \
    }

VST3_INTERFACE_ID(IBStream, FUnknown);
VST3_INTERFACE_ID(IPluginFactory, FUnknown);
VST3_INTERFACE_ID(IPluginFactory2, IPluginFactory);
VST3_INTERFACE_ID(IPluginFactory3, IPluginFactory2);
VST3_INTERFACE_ID(IPluginBase, FUnknown);
VST3_INTERFACE_ID(IComponent, IPluginBase);
VST3_INTERFACE_ID(IAudioProcessor, FUnknown);
VST3_INTERFACE_ID(IProcessContextRequirements, FUnknown);
VST3_INTERFACE_ID(IComponentHandler, FUnknown);
VST3_INTERFACE_ID(IEditController, IPluginBase);
VST3_INTERFACE_ID(IAttributeList, FUnknown);
VST3_INTERFACE_ID(IMessage, FUnknown);
VST3_INTERFACE_ID(IConnectionPoint, FUnknown);
VST3_INTERFACE_ID(IHostApplication, FUnknown);
VST3_INTERFACE_ID(IPlugView, FUnknown);
VST3_INTERFACE_ID(IPlugFrame, FUnknown);
VST3_INTERFACE_ID(IEventHandler, FUnknown);
VST3_INTERFACE_ID(ITimerHandler, FUnknown);
VST3_INTERFACE_ID(IRunLoop, FUnknown);

#undef VST3_INTERFACE_ID

// Text helpers for the fixed-size fields above. Both always terminate the
// destination and truncate what does not fit.
inline void copyString(char8* dst, const char* src, size_t size) noexcept
{
    // With no room even for a terminator nothing is written; the last line would otherwise store
    // past the end.
    if (size == 0)
        return;
    size_t i = 0;
    // i + 1 < size keeps the last element for the terminator: with size 4, "abcdef" is stored as
    // "abc". A null source skips the loop and gives an empty text. The cut counts bytes, so it can
    // split a multi-byte UTF-8 character.
    for (; src != nullptr && i + 1 < size && src[i] != '\0'; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
}

// ASCII and UTF-8 text to UTF-16; our texts are ASCII, other bytes are carried
// as the code unit of the same value.
inline void copyString(char16* dst, const char* src, size_t size) noexcept
{
    if (size == 0)
        return;
    size_t i = 0;
    // The step through unsigned char prevents sign extension: where char is signed, the byte 0xE9
    // would become 0xFFE9 instead of 0x00E9.
    for (; src != nullptr && i + 1 < size && src[i] != '\0'; ++i)
        dst[i] = static_cast<char16>(static_cast<unsigned char>(src[i]));
    dst[i] = 0;
}

} // namespace vst3
