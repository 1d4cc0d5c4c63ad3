#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/NotificationCenter.h"

namespace velvik::testing {

// Counts the posts of one notification name on the default centre while it exists.
class PostCounter {
public:
    explicit PostCounter(const QString& name) {
        NotificationCenter::defaultCenter().addObserver(name, &receiver_,
                                                        [this](Document*) { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject receiver_;
    int count_ = 0;
};

// Counts the emissions of one signal of an object while it exists.
class SignalCounter {
public:
    template <class Object>
    SignalCounter(Object* object, void (Object::*signal)()) {
        QObject::connect(object, signal, &receiver_, [this] { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject receiver_;
    int count_ = 0;
};

inline std::shared_ptr<Layer> makeLayer(const QString& name, gpu::TexturePtr texture = nullptr) {
    return std::make_shared<Layer>(QUuid::createUuid(), name, std::move(texture));
}

inline std::shared_ptr<LayerFolder> makeFolder(const QString& name,
                                               std::vector<LayerNode> children = {}) {
    return std::make_shared<LayerFolder>(QUuid::createUuid(), name, std::move(children));
}

// A texture's bytes as stored, whatever its storage mode (as device-side code sees them).
inline std::vector<std::uint8_t> storedBytes(const gpu::Texture& texture) {
    std::vector<std::uint8_t> bytes(texture.byteSize());
    std::memcpy(bytes.data(), texture.deviceData(), bytes.size());
    return bytes;
}

}  // namespace velvik::testing
