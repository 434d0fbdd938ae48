// The resume prompt (#resume-ask) goes away whenever the reader moves on purpose.

export function dismissResumePrompt(): void {
  const ask = document.getElementById("resume-ask");
  if (ask) ask.hidden = true;
}
