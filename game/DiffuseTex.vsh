#version 330 core
// Unlit textured vertex stage: world then view-projection, vertex colour and the
// first set of texture coordinates passed through.

uniform mat4 WorldMatrix;
uniform mat4 ViewProjMatrix;

layout(location = 0) in vec3 inPosition;
layout(location = 4) in vec4 inColour;
layout(location = 8) in vec2 inTexCoord;

out vec4 vColour;
out vec2 vTexCoord;

void main()
{
    gl_Position = ViewProjMatrix * (WorldMatrix * vec4(inPosition, 1.0));
    vColour = inColour;
    vTexCoord = inTexCoord;
}
