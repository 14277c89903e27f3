// Writes the window's design as JSON on stdout, for the scripts and tests
// that look at the real window (where a box is, what grey the window is)
// and must not keep a copy of the design of their own. The build puts it
// beside the programs as design.json.
#include "Design.h"

#include <cstdio>
#include <string_view>

namespace {

namespace design = monitor::design;

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void quoted(std::string_view text)
{
    // The design's texts hold no quote, backslash or control character.
    print("\"");
    print(text);
    print("\"");
}

void rgb(design::Rgb colour) { std::printf("[%d, %d, %d]", colour.red, colour.green, colour.blue); }

const char* kind(design::Kind kind)
{
    switch (kind) {
    case design::Kind::Frame: return "frame";
    case design::Kind::InputBox: return "input";
    case design::Kind::OutputBox: return "output";
    }
    return "";
}

// A place relative to the parent in twips, and in pixels at 96 dots per inch
// relative to the client area of the window, as a screenshot shows it.
void place(design::Twips twips, int parentLeft, int parentTop)
{
    std::printf("\"twips\": [%d, %d, %d, %d], \"pixels\": [%d, %d, %d, %d]", twips.left, twips.top, twips.width,
                twips.height, parentLeft + design::pixels(twips.left), parentTop + design::pixels(twips.top),
                design::pixels(twips.width), design::pixels(twips.height));
}

}  // namespace

int main()
{
    print("{\n  \"title\": ");
    quoted(design::title);
    std::printf(",\n  \"form\": {\"twips\": [%d, %d, %d, %d], \"pixels\": [%d, %d, %d, %d]},\n", design::form.left,
                design::form.top, design::form.width, design::form.height, design::pixels(design::form.left),
                design::pixels(design::form.top), design::pixels(design::form.width),
                design::pixels(design::form.height));
    print("  \"timer\": {\"name\": ");
    quoted(design::timerName);
    std::printf(", \"intervalMs\": %d},\n", static_cast<int>(design::timerInterval.count()));
    print("  \"formColour\": ");
    rgb(design::formColour);
    print(",\n  \"inputBoxColour\": ");
    rgb(design::inputBoxColour);
    print(",\n  \"controls\": {");
    const char* separator = "\n";
    for (const design::Control& control : design::controls) {
        print(separator);
        separator = ",\n";
        print("    ");
        quoted(control.name);
        std::printf(": {\"kind\": \"%s\", \"caption\": ", kind(control.kind));
        quoted(control.caption);
        print(", \"parent\": ");
        quoted(control.parent);
        const design::Control* frame = design::find(control.parent);
        print(", ");
        place(control.place, frame != nullptr ? design::pixels(frame->place.left) : 0,
              frame != nullptr ? design::pixels(frame->place.top) : 0);
        std::printf(", \"tabIndex\": %d}", control.tabIndex);
    }
    print("\n  }\n}\n");
    return 0;
}
