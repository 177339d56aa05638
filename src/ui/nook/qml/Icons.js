// The Nook's icons, drawn for this program on a 16 × 16 grid as SVG path data. Line icons are
// stroked; the ones marked filled are filled.
.pragma library

var paths = {
    "play": { d: "M4.5 2.5 L13.5 8 L4.5 13.5 Z", filled: true },
    "stop": { d: "M3.5 3.5 H12.5 V12.5 H3.5 Z", filled: true },
    "list": { d: "M6 4 H14 M6 8 H14 M6 12 H14 M2 4 H2.6 M2 8 H2.6 M2 12 H2.6" },
    "transcript": { d: "M2 3.5 H14 M2 6.5 H10 M2 9.5 H14 M2 12.5 H8.5" },
    // Six teeth round an open ring: at 13 px eight spokes and a hub ran together into a blob.
    "gearshape": { d: "M8 2.8 L8 1.1 M3.5 5.4 L2.02 4.55 M3.5 10.6 L2.02 11.45 M8 13.2 L8 14.9 M12.5 10.6 L13.98 11.45 M12.5 5.4 L13.98 4.55 M8 3.6 A4.4 4.4 0 1 0 8.01 3.6" },
    "power": { d: "M8 1.5 V7.5 M4.6 3.8 A5.5 5.5 0 1 0 11.4 3.8" },
    "chevronUp": { d: "M3.5 10.5 L8 6 L12.5 10.5" },
    "chevronUpDown": { d: "M4.5 6 L8 2.5 L11.5 6 M4.5 10 L8 13.5 L11.5 10" },
    "check": { d: "M2.5 8.5 L6.2 12 L13.5 4" },
    "xmark": { d: "M3.5 3.5 L12.5 12.5 M12.5 3.5 L3.5 12.5" },
    "run": { d: "M10.6 1.8 A1.2 1.2 0 1 0 10.59 1.8 M8.5 5 L6.8 9.2 L9.2 10.8 L8.2 14.5 M8.5 5 L10.8 7.6 L13.2 7.2 M8 5.2 L4.8 6.4 L3.6 8.6 M6.8 9.2 L5.2 12.2 L2.5 12.8" },
    "flag": { d: "M3.5 14.5 V2 M3.5 2.5 H13 V9.5 H3.5 M3.5 6 H13 M6.6 2.5 V9.5 M9.8 2.5 V9.5" },
    "waveform": { d: "M2 7 V9 M4.4 5 V11 M6.8 2.5 V13.5 M9.2 4.5 V11.5 M11.6 6 V10 M14 7.2 V8.8" },
    "headphones": { d: "M2.5 11 V8.5 A5.5 5.5 0 0 1 13.5 8.5 V11 M2.5 10 H4.5 V14 H2.5 Z M11.5 10 H13.5 V14 H11.5 Z" },
    "speakerSlash": { d: "M2.5 6 H5 L8.5 3 V13 L5 10 H2.5 Z M10.5 6 L14 10 M14 6 L10.5 10" },
    "micSlash": { d: "M6 3.5 A2 2 0 0 1 10 3.5 V8 A2 2 0 0 1 6 8 Z M3.5 7.5 A4.5 4.5 0 0 0 12.5 7.5 M8 12 V14.5 M2 2 L14 14" },
    "grip": { d: "M3 5 H13 M3 8 H13 M3 11 H13" },
    "again": { d: "M2.8 8 A5.2 5.2 0 1 0 4.6 4 M4.8 1.2 V4.2 H1.8" },
    "next": { d: "M2.5 8 H13 M9 4 L13 8 L9 12" }
};
