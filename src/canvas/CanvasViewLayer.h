#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

#include "gpu/CanvasRecords.h"
#include "gpu/CommandQueue.h"
#include "gpu/GpuContext.h"
#include "gpu/Library.h"

namespace velvik {

class Document;

// One drawing step of the canvas render pass: a render pipeline (the vertex function
// "layerVertexShader" and the layer's fragment function, drawing into the BGRA8 drawable) and
// a single full-view draw whose fragment function does all the work from a small block of
// fragment bytes and at most one texture.
//
// The renderer asks shouldRender once per frame and calls render only when it says true; a
// layer binds everything it needs inside render. Layers are used on the main thread only.
class CanvasViewLayer {
public:
    virtual ~CanvasViewLayer();
    CanvasViewLayer(const CanvasViewLayer&) = delete;
    CanvasViewLayer& operator=(const CanvasViewLayer&) = delete;

    // Names the layer; plays no part in drawing.
    const QString& name() const { return name_; }
    const gpu::RenderPipelinePtr& pipelineState() const { return pipelineState_; }

    // Whether the layer has anything to draw in this frame. document may be null.
    virtual bool shouldRender(const gpu::CanvasViewUniforms& uniforms,
                              const Document* document) const = 0;
    // Binds the pipeline, the fragment bytes (and texture, sampler or points) and draws once.
    // Whatever the draw reads must stay alive until the encoder's command buffer is committed.
    virtual void render(gpu::RenderCommandEncoder& encoder, const gpu::CanvasViewUniforms& uniforms,
                        const Document* document, const gpu::SamplerState& sampler) = 0;

    // A number that changes whenever the layer's own state changes what it draws (the tool
    // overlays' fields); layers that draw only from the uniforms and the document keep 0. The
    // renderer compares it to tell an unchanged frame.
    virtual std::uint64_t stateRevision() const { return 0; }

protected:
    // Builds the pipeline now: a missing function stops the program with the context's
    // messages. With blending on, the fragment colours (premultiplied) are laid over what the
    // earlier layers drew; with it off they replace the drawable's pixels.
    CanvasViewLayer(QString name, const gpu::GpuContext& context, std::string_view fragmentFunction,
                    bool blending);

    // Binds the pipeline and bytes at fragment buffer index 0, then draws the full-view quad.
    void drawWithBytes(gpu::RenderCommandEncoder& encoder, const void* bytes,
                       std::size_t length) const;

private:
    const QString name_;
    const gpu::RenderPipelinePtr pipelineState_;
};

}  // namespace velvik
