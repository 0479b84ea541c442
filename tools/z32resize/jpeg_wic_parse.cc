// The marker walk of the Windows JPEG reader.
#include "jpeg_wic_parse.h"

#include <cstring>
#include <utility>

namespace z32 {

namespace {

const uint8_t kAdobeName[5] = {'A', 'd', 'o', 'b', 'e'};

// Big-endian, the byte order of JPEG lengths and sizes: the bytes 0x01 0x2C give 300. The caller
// makes sure that two bytes are there.
uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The ICC profile from its APP2 markers, numbered 1 to their count: none when there are none,
// a failure when their numbers or count disagree.
bool JoinIcc(const std::vector<std::pair<const uint8_t*, size_t>>& markers,
             std::vector<uint8_t>* icc) {
  if (markers.empty()) return true;
  // WalkMarkers collects only markers of at least kIccHeader bytes, so the number and count bytes
  // after the name can be read without a check here.
  const unsigned count = markers[0].first[sizeof kIccName + 1];
  if (count == 0 || markers.size() != count) return false;
  // One slot more than count, so that the numbers from 1 index it directly; slot 0 stays unused.
  std::vector<const std::pair<const uint8_t*, size_t>*> by_number(count + 1, nullptr);
  for (const auto& marker : markers) {
    const unsigned number = marker.first[sizeof kIccName];
    // There are exactly count markers, so once each number is in range and none repeats, every
    // slot from 1 to count is filled and the loop below meets no null pointer.
    if (marker.first[sizeof kIccName + 1] != count || number == 0 || number > count ||
        by_number[number] != nullptr) {
      return false;
    }
    by_number[number] = &marker;
  }
  // Joined by number, not by place in the file: markers that come as 2, 1 still give the bytes of
  // 1 first.
  for (unsigned i = 1; i <= count; ++i) {
    const auto* marker = by_number[i];
    icc->insert(icc->end(), marker->first + kIccHeader, marker->first + marker->second);
  }
  return true;
}

// The colour space a decoder takes the components to be in, from the JFIF and Adobe markers
// and the component identifiers.
Space GuessSpace(const JpegHeader& h) {
  switch (h.components) {
    case 1:
      return Space::kGrey;
    case 3:
      // JFIF outranks Adobe: a file with both is taken as YCbCr even when the Adobe transform is
      // 0. The component identifiers count only when neither marker is there.
      if (h.has_jfif) return Space::kYCbCr;
      if (h.has_adobe) return h.adobe_transform == 0 ? Space::kRgb : Space::kYCbCr;
      if (h.component_ids[0] == 'R' && h.component_ids[1] == 'G' && h.component_ids[2] == 'B') {
        return Space::kRgb;
      }
      return Space::kYCbCr;
    case 4:
      if (h.has_adobe && h.adobe_transform != 0) return Space::kYcck;
      return Space::kCmyk;
    default:
      return Space::kUnknown;
  }
}

}  // namespace

const char* SpaceName(Space space) {
  switch (space) {
    case Space::kGrey:
      return "grey";
    case Space::kYCbCr:
      return "YCbCr";
    case Space::kRgb:
      return "RGB";
    case Space::kCmyk:
      return "CMYK";
    case Space::kYcck:
      return "YCCK";
    default:
      return "unknown";
  }
}

// Expects a fresh *h: a has_jfif or has_adobe already set would make the walk pass over the file's
// own marker, and the ICC profile is appended to h->icc. After a failure *h may be partly filled.
bool WalkMarkers(const std::vector<uint8_t>& file, JpegHeader* h, std::string* error) {
  const size_t size = file.size();
  const char kTruncated[] = "truncated JPEG data";
  if (size < 4) {
    *error = kTruncated;
    return false;
  }
  // These point into file, which must stay unchanged until JoinIcc has copied the pieces.
  std::vector<std::pair<const uint8_t*, size_t>> icc_markers;
  bool seen_frame = false, seen_scan = false, seen_exif = false;
  size_t pos = 2;
  for (;;) {
    // Fill bytes may stand before a marker; inside a scan, only 0xFF 0x00 and restart
    // markers belong to the coded data.
    if (seen_scan) {
      while (pos < size && file[pos] != 0xFF) ++pos;
    }
    if (pos >= size) {
      *error = kTruncated;
      return false;
    }
    if (file[pos] != 0xFF) {
      *error = "bad JPEG data: Corrupt JPEG data: marker expected";
      return false;
    }
    while (pos < size && file[pos] == 0xFF) ++pos;
    if (pos >= size) {
      *error = kTruncated;
      return false;
    }
    const uint8_t marker = file[pos++];
    if (seen_scan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) continue;
    if (marker == 0xD9) {
      if (!seen_scan) {
        *error = "bad JPEG data: Empty JPEG image (DNL not supported)";
        return false;
      }
      // Whatever follows the end-of-picture marker is not looked at.
      break;
    }
    // These markers carry no length field, so the segment code below cannot step over them.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      *error = "bad JPEG data: Unsupported marker type";
      return false;
    }
    if (size - pos < 2) {
      *error = kTruncated;
      return false;
    }
    // The length counts its own two bytes: 16 means 14 bytes of data.
    const size_t length = LoadBe16(&file[pos]);
    if (length < 2) {
      *error = "bad JPEG data: Bogus marker length";
      return false;
    }
    if (size - pos < length) {
      *error = kTruncated;
      return false;
    }
    const uint8_t* data = &file[pos + 2];
    const size_t count = length - 2;
    // Moved on before the marker is looked at, so that each branch below, and the continue among
    // them, resumes at the next segment.
    pos += length;
    // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but start no frame.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (seen_frame) {
        *error = "bad JPEG data: Invalid JPEG file structure: two SOF markers";
        return false;
      }
      // Six fixed bytes, then three for each component: a colour frame of 3 has 15. The first test
      // guards the read of data[5].
      if (count < 6 || count != 6 + 3 * static_cast<size_t>(data[5])) {
        *error = "bad JPEG data: Bogus marker length";
        return false;
      }
      seen_frame = true;
      h->height = LoadBe16(data + 1);
      h->width = LoadBe16(data + 3);
      h->components = data[5];
      // Identifiers past the fourth are dropped; GuessSpace calls such a frame kUnknown by its
      // component count.
      for (int i = 0; i < h->components && i < 4; ++i) h->component_ids[i] = data[6 + 3 * i];
      h->progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (h->width == 0 || h->height == 0 || h->components == 0) {
        *error = "bad JPEG data: Empty JPEG image (DNL not supported)";
        return false;
      }
    } else if (marker == 0xDA) {
      if (!seen_frame) {
        *error = "bad JPEG data: Invalid JPEG file structure: SOS before SOF";
        return false;
      }
      // From here on the walk skips coded bytes up to the next 0xFF instead of demanding a marker
      // at once.
      seen_scan = true;
    } else if (seen_scan) {
      continue;  // tables between the scans of a progressive file
    } else if (marker == 0xE0) {
      // The first JFIF marker wins. Its 14 bytes are the name (5), version (2), density unit (1),
      // two densities (4) and thumbnail size (2), so the unit is at offset 7.
      if (!h->has_jfif && count >= 14 && std::memcmp(data, kJfifName, sizeof kJfifName) == 0) {
        h->has_jfif = true;
        h->density_unit = data[7];
        h->x_density = LoadBe16(data + 8);
        h->y_density = LoadBe16(data + 10);
      }
    } else if (marker == 0xE1) {
      if (!seen_exif && count >= sizeof kJpegExifName &&
          std::memcmp(data, kJpegExifName, sizeof kJpegExifName) == 0) {
        seen_exif = true;
        // Kept with its leading name, so the writer can put it out again as it stands.
        h->exif.assign(data, data + count);
      }
    } else if (marker == 0xE2) {
      if (count >= kIccHeader && std::memcmp(data, kIccName, sizeof kIccName) == 0) {
        icc_markers.emplace_back(data, count);
      }
    } else if (marker == 0xEE) {
      // The transform is the twelfth byte, hence the least count of 12.
      if (!h->has_adobe && count >= 12 && std::memcmp(data, kAdobeName, sizeof kAdobeName) == 0) {
        h->has_adobe = true;
        h->adobe_transform = data[11];
      }
    }
  }
  if (!JoinIcc(icc_markers, &h->icc)) {
    *error = "bad JPEG data: Corrupt JPEG data: bad ICC marker";
    return false;
  }
  // Guessed only after the walk, as the JFIF and Adobe markers may also stand after the frame
  // marker.
  h->space = GuessSpace(*h);
  return true;
}

}  // namespace z32
