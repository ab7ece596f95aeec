#version 120
// Does not compile: the colour is not declared.
void main(void)
{
  gl_FragColor = colour;
}
