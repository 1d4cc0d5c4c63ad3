#include "commands/NodeCopy.h"

#include <memory>
#include <vector>

#include "commands/LayerTextures.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "engine/LayerMask.h"
#include "engine/ThumbnailGenerator.h"

namespace velvik {
namespace {

const QString kCopySuffix = QStringLiteral(" Copy");

std::shared_ptr<LayerMask> copyMask(const LayerMask& source, const gpu::GpuContext& context) {
    const MaskTexture& sourceTexture = *source.maskTexture();
    MaskTexturePtr texture =
        MaskTexture::create(sourceTexture.width(), sourceTexture.height(), context);
    if (!texture || !texture->copyContents(sourceTexture, context))
        return nullptr;
    auto mask = std::make_shared<LayerMask>(std::move(texture));
    mask->setIsEnabled(source.isEnabled());
    return mask;
}

std::shared_ptr<Layer> copyLayer(const Document& document, const Layer& source,
                                 const gpu::GpuContext& context) {
    gpu::TexturePtr texture = makeLayerTexture(document, context);
    if (!texture)
        return nullptr;
    auto copy =
        std::make_shared<Layer>(QUuid::createUuid(), source.name() + kCopySuffix, texture,
                                source.opacity(), source.blendMode(), source.isVisible(), false);
    if (const gpu::TexturePtr& sourceTexture = source.texture()) {
        // A copy whose pixels could not be copied would look like a blank layer: the whole
        // duplication fails instead.
        if (!context.copyTexture(*sourceTexture, *texture))
            return nullptr;
        if (std::optional<QImage> thumbnail =
                ThumbnailGenerator::shared().layerThumbnail(*texture)) {
            copy->setThumbnailImage(std::move(thumbnail));
            copy->setThumbnailDirty(false);
        }
    }
    if (const LayerMaskPtr& sourceMask = source.mask()) {
        std::shared_ptr<LayerMask> mask = copyMask(*sourceMask, context);
        if (!mask)
            return nullptr;
        copy->setMask(std::move(mask));
        copy->setIsMaskLinked(source.isMaskLinked());
        // Rendered from the copied mask, as the layer thumbnail is: the source's image may be
        // stale (its flag still set), and a copy must show its own pixels. When the read-back
        // fails the source's image stands in and stays marked for the next refresh.
        if (std::optional<QImage> thumbnail = ThumbnailGenerator::shared().maskThumbnail(
                *copy->mask()->maskTexture()->texture())) {
            copy->setMaskThumbnailImage(std::move(thumbnail));
            copy->setMaskThumbnailDirty(false);
        } else {
            copy->setMaskThumbnailImage(source.maskThumbnailImage());
            copy->setMaskThumbnailDirty(true);
        }
    }
    return copy;
}

LayerNode folderCopy(const LayerFolder& source, std::vector<LayerNode> children) {
    auto copy = std::make_shared<LayerFolder>(QUuid::createUuid(), source.name() + kCopySuffix,
                                              std::move(children), source.opacity(),
                                              source.blendMode(), source.isVisible(), false);
    copy->setIsExpanded(source.isExpanded());
    return LayerNode(std::move(copy));
}

}  // namespace

std::optional<LayerNode> deepCopyNode(const Document& document, const LayerNode& source,
                                      const gpu::GpuContext& context, QString* failureMessage) {
    const auto fail = [&]() -> std::optional<LayerNode> {
        if (failureMessage != nullptr)
            *failureMessage = Document::kLayerTextureFailure;
        return std::nullopt;
    };
    if (source.isLayer()) {
        std::shared_ptr<Layer> copy = copyLayer(document, *source.layer(), context);
        return copy ? std::optional<LayerNode>(LayerNode(std::move(copy))) : fail();
    }

    // Folders are copied bottom-up with an explicit stack (a document may nest folders deeper
    // than the call stack allows): a folder's copy is built once all its children are copied.
    struct Frame {
        std::shared_ptr<LayerFolder> source;
        std::size_t next = 0;
        std::vector<LayerNode> copies;
    };
    std::vector<Frame> stack;
    stack.push_back({source.folder(), 0, {}});
    while (true) {
        Frame& top = stack.back();
        if (top.next < top.source->children().size()) {
            const LayerNode child = top.source->children()[top.next++];
            if (child.isFolder()) {
                stack.push_back({child.folder(), 0, {}});
                continue;
            }
            std::shared_ptr<Layer> copy = copyLayer(document, *child.layer(), context);
            if (!copy)
                return fail();
            top.copies.emplace_back(std::move(copy));
            continue;
        }
        LayerNode copy = folderCopy(*top.source, std::move(top.copies));
        stack.pop_back();
        if (stack.empty())
            return copy;
        stack.back().copies.push_back(std::move(copy));
    }
}

}  // namespace velvik
