/*
 * Builds the two Turtle texts through which an LV2 host finds the plug-in and its X11 editor. The
 * manifest comes from constants alone and points to the binary and the description; the
 * description also asks an instance for its name, maker, version and ports. Both are assembled
 * line by line, so the punctuation carries the grammar: a semicolon continues the same subject, a
 * comma adds another value to the same property, and a full stop ends the subject.
 */
#include "description.hpp"

#include "identity.hpp"

#include <string>

namespace DISTRHO {
namespace lv2 {

namespace {

// Heads both texts, because each Turtle file is parsed alone and must declare the prefixes it
// uses.
const char* const kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "\n";

// A Turtle string literal: quotes, backslashes and line ends escaped.
std::string literal(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        // Left as it is, a quote would end the literal early. A name such as My "Amp" comes out as
        // "My \"Amp\"".
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *c; break;
        }
    }
    return out + "\"";
}

std::string iri(const char* uri)
{
    // Nothing is escaped here, so the text must already be valid between angle brackets.
    return std::string("<") + uri + ">";
}

void audioPort(std::string& out, const AudioPort& port, bool input, uint32_t index, bool last)
{
    out += "        [\n";
    out += std::string("            a lv2:") + (input ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n";
    out += "            lv2:index " + std::to_string(index) + " ;\n";
    out += "            lv2:symbol " + literal(port.symbol.buffer()) + " ;\n";
    out += "            lv2:name " + literal(port.name.buffer()) + "\n";
    // The closing line depends on what follows: a comma when another port comes next, a semicolon
    // when the port list ends and the subject goes on.
    out += last ? "        ] ;\n" : "        ] ,\n";
}

} // namespace

std::string manifestTurtle()
{
    // Plug-in and editor are separate subjects sharing one binary and one description file;
    // rdfs:seeAlso tells the host where the rest is.
    std::string out = kPrefixes;
    out += iri(kPluginUri) + "\n";
    out += "    a lv2:Plugin ;\n";
    out += std::string("    lv2:binary <") + kBinaryName + "> ;\n";
    out += std::string("    rdfs:seeAlso <") + kDescriptionName + "> .\n\n";
    out += iri(kUiUri) + "\n";
    out += "    a ui:X11UI ;\n";
    out += std::string("    ui:binary <") + kBinaryName + "> ;\n";
    out += std::string("    rdfs:seeAlso <") + kDescriptionName + "> .\n";
    return out;
}

std::string pluginTurtle(const PluginExporter& plugin)
{
    const uint32_t version = plugin.getVersion();
    std::string out = kPrefixes;
    out += iri(kPluginUri) + "\n";
    // A project in DOAP's terms, which its maintainer belongs to.
    out += "    a lv2:Plugin , doap:Project ;\n";
    out += "    doap:name " + literal(plugin.getName()) + " ;\n";
    out += "    doap:maintainer [\n";
    out += "        foaf:name " + literal(plugin.getMaker()) + "\n";
    out += "    ] ;\n";
    // LV2 versions a plug-in by its minor and micro numbers alone.
    out += "    lv2:minorVersion " + std::to_string((version >> 8) & 0xFF) + " ;\n";
    out += "    lv2:microVersion " + std::to_string(version & 0xFF) + " ;\n";
    out += "    lv2:requiredFeature urid:map ;\n";
    // It plays a device live, with no lock or allocation while it runs, and
    // its restore may run beside its run.
    out += "    lv2:optionalFeature lv2:isLive , lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength ,\n";
    out += "        state:threadSafeRestore ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    out += "    lv2:extensionData state:interface , opts:interface ;\n";
    out += "    ui:ui " + iri(kUiUri) + " ;\n";
    out += "    lv2:port\n";
    // Each audio port is passed as not the last, since the latency port below always follows and
    // closes the list. The indexes must match the ones the binary uses when a host connects its
    // ports.
    for (uint32_t i = 0; i < PluginExporter::kNumInputs; ++i)
        audioPort(out, plugin.getAudioPort(true, i), true, kFirstAudioInput + i, false);
    for (uint32_t i = 0; i < PluginExporter::kNumOutputs; ++i)
        audioPort(out, plugin.getAudioPort(false, i), false, kFirstAudioOutput + i, false);
    // Always there, whatever the user's settings: it reads 0 unless the
    // plug-in is set to report its delay.
    out += "        [\n";
    out += "            a lv2:OutputPort , lv2:ControlPort ;\n";
    out += "            lv2:index " + std::to_string(kLatencyPort) + " ;\n";
    out += "            lv2:symbol " + literal(kLatencySymbol) + " ;\n";
    out += "            lv2:name " + literal(kLatencyName) + " ;\n";
    out += "            lv2:designation lv2:latency ;\n";
    out += "            lv2:portProperty lv2:reportsLatency , lv2:integer ;\n";
    out += "            lv2:minimum 0 ;\n";
    out += "            units:unit units:frame\n";
    // Ends both the port list and the plug-in's whole description, so further plug-in properties
    // have to go above the ports.
    out += "        ] .\n\n";

    out += iri(kUiUri) + "\n";
    out += "    a ui:X11UI ;\n";
    // Instance access is written as a full IRI because the prefixes above have none for it. As a
    // required feature, it rules out hosts that cannot hand the editor the plug-in's instance.
    out += "    lv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n";
    out += "    lv2:optionalFeature ui:resize , ui:noUserResize ;\n";
    out += "    lv2:extensionData ui:idleInterface .\n";
    return out;
}

} // namespace lv2
} // namespace DISTRHO
