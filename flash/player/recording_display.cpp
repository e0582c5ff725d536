#include "flash/player/recording_display.h"

#include <cstdio>

namespace flash {

namespace {

void Sink(void* data, const char* line) { static_cast<RecordingDisplay*>(data)->Add(line); }
void RanSink(void* data, const ActionEntry& e) { static_cast<RecordingDisplay*>(data)->ran.push_back(e); }

std::string RectText(const SRECT& r) {
    if (RectIsEmpty(&r)) return "(empty)";
    char b[96];
    std::snprintf(b, sizeof b, "(%d,%d)-(%d,%d)", r.xmin, r.ymin, r.xmax, r.ymax);
    return b;
}

}  // namespace

RecordingDisplay::RecordingDisplay(HeadlessPlayer* player) : player_(player) {
    player_->display = this;
    player_->logSink = Sink;
    player_->logData = this;
    player_->actionSink = RanSink;
}

RecordingDisplay::~RecordingDisplay() {
    if (player_->display == this) player_->display = nullptr;
    if (player_->logData == this) {
        player_->logSink = nullptr;
        player_->logData = nullptr;
        player_->actionSink = nullptr;
    }
}

SObject* RecordingDisplay::PlaceObject(SObject* parent, const FlashPlaceInfo& info) {
    char b[160];
    std::snprintf(b, sizeof b, "PlaceObject depth %d char 0x%04X type %d flags 0x%02X%s", info.depth,
                  info.character, info.characterType, info.flags,
                  MatrixIsIdentity(&info.matrix) && info.identityColorTransform ? " identity" : "");
    log.push_back(b);
    return player_->PlaceObject(parent, info.depth, info.name, info.characterType);
}

void RecordingDisplay::BeginHold(SObject*) {
    ++holds;
    log.push_back("BeginHold");
}

void RecordingDisplay::FinishHold(SObject*) {
    if (holds > 0) --holds;
    log.push_back("FinishHold");
}

void RecordingDisplay::SetBackgroundColor(SRGB color, int priority) {
    background = color;
    char b[96];
    std::snprintf(b, sizeof b, "SetBackgroundColor %02X%02X%02X alpha %u priority %d", color.all & 0xFF,
                  (color.all >> 8) & 0xFF, (color.all >> 16) & 0xFF, color.all >> 24, priority);
    log.push_back(b);
}

void RecordingDisplay::SetCamera(const SRECT& source, const SRECT& client, int quality, int scaleMode, int animating) {
    cameraSource = source;
    cameraClient = client;
    cameraQuality = quality;
    cameraScaleMode = scaleMode;
    cameraAnimating = animating;
    log.push_back("SetCamera " + RectText(source) + " in " + RectText(client) + " quality " + std::to_string(quality) +
                  " mode " + std::to_string(scaleMode) + " animating " + std::to_string(animating));
}

void RecordingDisplay::SaveFocus() { log.push_back("SaveFocus"); }
void RecordingDisplay::ClearSavedFocus() { log.push_back("ClearSavedFocus"); }
void RecordingDisplay::FreeBuffer() { log.push_back("FreeBuffer"); }

std::vector<std::string> RecordingDisplay::Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
}

}  // namespace flash
